import { lazy } from "react";
import { IconServer } from "@/components/icons";
import type { RouteRegistry } from "@/workspace/routeRegistry";

// Pages are separate chunks: the graph and chart libraries load with their pages.
const ServersOverviewPage = lazy(() => import("./pages/ServersOverviewPage"));
const ServersListPage = lazy(() => import("./pages/ServersListPage"));
const ServersGraphPage = lazy(() => import("./pages/ServersGraphPage"));
const ServersTopPage = lazy(() => import("./pages/ServersTopPage"));
const ServersRaftInfo = lazy(() => import("./pages/ServersRaftInfo"));
const ServerDetailsPage = lazy(() => import("./pages/ServerDetailsPage"));
const ServerDetailsOverviewPage = lazy(() => import("./pages/ServerDetailsOverviewPage"));
const ServerDetailsLeafsPage = lazy(() => import("./pages/ServerDetailsLeafsPage"));
const ServerDetailsGateways = lazy(() => import("./pages/ServerDetailsGateways"));

export function registerServerRoutes(registry: RouteRegistry) {
  registry.register({
    route: "servers",
    icon: <IconServer />,
    page: ServersOverviewPage,
    children: { list: ServersListPage, raft: ServersRaftInfo, graph: ServersGraphPage, top: ServersTopPage },
  });
  registry.register({
    route: "serverDetails",
    icon: <IconServer />,
    page: ServerDetailsPage,
    children: {
      overview: ServerDetailsOverviewPage,
      leafs: ServerDetailsLeafsPage,
      inboundGateways: ServerDetailsGateways,
      outboundGateways: ServerDetailsGateways,
    },
  });
}
