import { registerAccountInfoRoutes } from "@/features/accountInfo/routes";
import { registerDashboardRoutes } from "@/features/dashboard/routes";
import { registerKvRoutes } from "@/features/kv/routes";
import { registerMicroserviceRoutes } from "@/features/microservices/routes";
import { registerObjectStoreRoutes } from "@/features/objectStore/routes";
import { registerServerRoutes } from "@/features/servers/routes";
import { registerStreamRoutes } from "@/features/streams/routes";
import { RouteRegistry } from "@/workspace/routeRegistry";
import { registerPlaceholderRoutes } from "@/app/workspace/routes";

// Every feature's tab routes; routes still without a feature come last.
export function createRouteRegistry(): RouteRegistry {
  const registry = new RouteRegistry();
  registerDashboardRoutes(registry);
  registerAccountInfoRoutes(registry);
  registerServerRoutes(registry);
  registerStreamRoutes(registry);
  registerKvRoutes(registry);
  registerMicroserviceRoutes(registry);
  registerObjectStoreRoutes(registry);
  registerPlaceholderRoutes(registry);
  return registry;
}
