import { lazy, type ReactNode } from "react";
import { IconDatabase, IconLayout, IconList } from "@/components/icons";
import { RouteRegistry, type PageComponent } from "./routeRegistry";
import { ROUTE_TABLE } from "./routeTable";

// Pages are separate chunks loaded when first shown. Routes whose pages are not
// built yet show a placeholder page naming the view.
const DashboardPage = lazy(() => import("./pages/DashboardPage"));
const DashboardOverviewPage = lazy(() => import("./pages/DashboardOverviewPage"));
const RouteShellPage = lazy(() => import("./pages/RouteShellPage"));
const PlaceholderPage = lazy(() => import("./pages/PlaceholderPage"));

const ICONS: Record<string, ReactNode> = {
  dashboard: <IconLayout />,
  stream: <IconList />,
  kv: <IconDatabase />,
};

export const routeRegistry = new RouteRegistry();

for (const [route, children] of ROUTE_TABLE) {
  const pages: Record<string, PageComponent> = {};
  for (const child of children) pages[child] = route === "dashboard" ? DashboardOverviewPage : PlaceholderPage;
  routeRegistry.register({
    route,
    icon: ICONS[route] ?? <IconFileDefault />,
    page: route === "dashboard" ? DashboardPage : RouteShellPage,
    children: pages,
  });
}

function IconFileDefault() {
  return <IconList />;
}
