import { registerDashboardRoutes } from "@/features/dashboard/routes";
import { registerServerRoutes } from "@/features/servers/routes";
import { RouteRegistry } from "@/features/workspace/routeRegistry";
import { registerPlaceholderRoutes } from "@/features/workspace/routes";
import { ROUTE_TABLE } from "@/features/workspace/routeTable";

// Every feature's tab routes, in the order of the route table; routes still
// without a feature get a placeholder.
export function createRouteRegistry(): RouteRegistry {
  const features = new RouteRegistry();
  registerDashboardRoutes(features);
  registerServerRoutes(features);
  const placeholders = new RouteRegistry();
  registerPlaceholderRoutes(placeholders);
  const registry = new RouteRegistry();
  for (const [route] of ROUTE_TABLE) registry.register(features.get(route) ?? placeholders.get(route)!);
  return registry;
}
