// The dashboard pages, as the app sees them.
export { registerDashboardRoutes } from "./routes";
