import { lazy } from "react";
import { IconCog } from "@/components/icons";
import type { RouteRegistry } from "@/workspace/routeRegistry";

const MicroserviceDetailsPage = lazy(() => import("./pages/MicroserviceDetailsPage"));
const MicroserviceInstancesPage = lazy(() => import("./pages/MicroserviceInstancesPage"));
const MicroserviceInstanceDetailsPage = lazy(() => import("./pages/MicroserviceInstanceDetailsPage"));
const MicroserviceInstanceDetailsEndpointsPage = lazy(() => import("./pages/MicroserviceInstanceDetailsEndpointsPage"));
const MicroserviceInstanceDetailsMetadataPage = lazy(() => import("./pages/MicroserviceInstanceDetailsMetadataPage"));

export function registerMicroserviceRoutes(registry: RouteRegistry) {
  registry.register({
    route: "microservice",
    icon: <IconCog />,
    page: MicroserviceDetailsPage,
    children: { instances: MicroserviceInstancesPage },
  });
  registry.register({
    route: "microservice-instance",
    icon: <IconCog />,
    page: MicroserviceInstanceDetailsPage,
    children: { endpoints: MicroserviceInstanceDetailsEndpointsPage, metadata: MicroserviceInstanceDetailsMetadataPage },
  });
}
