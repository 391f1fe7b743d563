import { registerAccountInfoRoutes } from "@/features/accountInfo";
import { registerDashboardRoutes } from "@/features/dashboard";
import { registerKvRoutes } from "@/features/kv";
import { registerMicroserviceRoutes } from "@/features/microservices";
import { registerObjectStoreRoutes } from "@/features/objectStore";
import { registerServerRoutes } from "@/features/servers";
import { registerStreamRoutes } from "@/features/streams";
import { RouteRegistry } from "@/workspace/routeRegistry";

// Every feature's tab routes.
export function createRouteRegistry(): RouteRegistry {
  const registry = new RouteRegistry();
  registerDashboardRoutes(registry);
  registerAccountInfoRoutes(registry);
  registerServerRoutes(registry);
  registerStreamRoutes(registry);
  registerKvRoutes(registry);
  registerMicroserviceRoutes(registry);
  registerObjectStoreRoutes(registry);
  return registry;
}
