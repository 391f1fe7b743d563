// The backend's health watch and the screens that wait for it, as the app sees them.
// Imported first of all by the entry: the first health socket opens while the
// rest of the application's code is still being evaluated.
import "./openEarly";

export { BackendHealthGate } from "./BackendHealthGate";
