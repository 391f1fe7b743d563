// Servers, as the app and other features see them.
export { useServerList } from "./api";
export { ClusterField, ServerTagField } from "./components/ServerFields";
export { openModeOf } from "./model";
export { registerServerRoutes } from "./routes";
