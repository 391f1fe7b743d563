// The backend's health watch and the screens that wait for it, as the app sees them.
export { BackendHealthGate } from "./BackendHealthGate";
