import { lazy } from "react";
import { IconBox } from "@/components/icons";
import type { RouteRegistry } from "@/workspace/routeRegistry";

const ObjectStoreDetailsPage = lazy(() => import("./pages/ObjectStoreDetailsPage"));
const ObjectStoreContentPage = lazy(() => import("./pages/ObjectStoreContentPage"));
const ObjectStoreConfigPage = lazy(() => import("./pages/ObjectStoreConfigPage"));

export function registerObjectStoreRoutes(registry: RouteRegistry) {
  registry.register({
    route: "objectStore",
    icon: <IconBox />,
    page: ObjectStoreDetailsPage,
    children: { content: ObjectStoreContentPage, config: ObjectStoreConfigPage },
  });
}
