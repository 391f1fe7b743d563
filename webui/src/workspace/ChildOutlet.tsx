import { Suspense } from "react";
import { CenteredSpinner } from "@/components/ui";
import { useRouteRegistry } from "./routeRegistry";
import { useTabContext } from "./TabContext";

// Renders the page of the tab's (or overlay panel's) active child route.
export function ChildOutlet() {
  const ctx = useTabContext();
  const routeRegistry = useRouteRegistry();
  const Page = routeRegistry.get(ctx.route)?.children[ctx.activeChildRoute.route];
  if (!Page) return null;
  return (
    <Suspense fallback={<CenteredSpinner debounce />}>
      <Page />
    </Suspense>
  );
}
