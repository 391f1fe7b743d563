import { lazy, type ReactNode } from "react";
import { IconDatabase, IconList } from "@/components/icons";
import type { PageComponent, RouteRegistry } from "@/workspace/routeRegistry";
import { ROUTE_TABLE } from "@/workspace/routeTable";

const RouteShellPage = lazy(() => import("./pages/RouteShellPage"));
const PlaceholderPage = lazy(() => import("./pages/PlaceholderPage"));

const ICONS: Record<string, ReactNode> = {
  kv: <IconDatabase />,
};

// Routes of the table that no feature has registered yet show a placeholder page
// naming the view, under a row of their child routes.
export function registerPlaceholderRoutes(registry: RouteRegistry) {
  for (const [route, children] of ROUTE_TABLE) {
    if (registry.get(route)) continue;
    const pages: Record<string, PageComponent> = {};
    for (const child of children) pages[child] = PlaceholderPage;
    registry.register({ route, icon: ICONS[route] ?? <IconList />, page: RouteShellPage, children: pages });
  }
}
