import { lazy } from "react";
import { IconList } from "@/components/icons";
import type { RouteRegistry } from "@/features/workspace/routeRegistry";

const MicroserviceDetailsPage = lazy(() => import("./pages/MicroserviceDetailsPage"));
const MicroserviceInstancesPage = lazy(() => import("./pages/MicroserviceInstancesPage"));
const MicroserviceInstanceDetailsPage = lazy(() => import("./pages/MicroserviceInstanceDetailsPage"));
const MicroserviceInstanceDetailsEndpointsPage = lazy(() => import("./pages/MicroserviceInstanceDetailsEndpointsPage"));
const MicroserviceInstanceDetailsMetadataPage = lazy(() => import("./pages/MicroserviceInstanceDetailsMetadataPage"));

export function registerMicroserviceRoutes(registry: RouteRegistry) {
  registry.register({
    route: "microservice",
    icon: <IconList />,
    page: MicroserviceDetailsPage,
    children: { instances: MicroserviceInstancesPage },
  });
  registry.register({
    route: "microservice-instance",
    icon: <IconList />,
    page: MicroserviceInstanceDetailsPage,
    children: { endpoints: MicroserviceInstanceDetailsEndpointsPage, metadata: MicroserviceInstanceDetailsMetadataPage },
  });
}
