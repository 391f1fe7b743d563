import { lazy } from "react";
import { IconUser } from "@/components/icons";
import type { RouteRegistry } from "@/workspace/routeRegistry";

const AccountInfoPage = lazy(() => import("./pages/AccountInfoPage"));
const AccountInfoOverviewPage = lazy(() => import("./pages/AccountInfoOverviewPage"));

export function registerAccountInfoRoutes(registry: RouteRegistry) {
  registry.register({
    route: "accountInfo",
    icon: <IconUser />,
    page: AccountInfoPage,
    children: { overview: AccountInfoOverviewPage },
  });
}
