// The account information pages, as the app sees them.
export { registerAccountInfoRoutes } from "./routes";
