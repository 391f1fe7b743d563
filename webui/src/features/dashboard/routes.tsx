import { lazy } from "react";
import { IconLayout } from "@/components/icons";
import type { RouteRegistry } from "@/workspace/routeRegistry";

// Pages are separate chunks loaded when first shown.
const DashboardPage = lazy(() => import("./pages/DashboardPage"));
const DashboardOverviewPage = lazy(() => import("./pages/DashboardOverviewPage"));

export function registerDashboardRoutes(registry: RouteRegistry) {
  registry.register({
    route: "dashboard",
    icon: <IconLayout />,
    page: DashboardPage,
    children: { overview: DashboardOverviewPage },
  });
}
