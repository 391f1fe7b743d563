// Object stores, as the app and other features see them.
export { useObjectStores, useObjectStoreStats } from "./api";
export { registerObjectStoreRoutes } from "./routes";
