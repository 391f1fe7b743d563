// Micro services, as the app and other features see them.
export { useServiceNames } from "./api";
export { registerMicroserviceRoutes } from "./routes";
