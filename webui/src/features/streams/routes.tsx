import { lazy } from "react";
import { IconList } from "@/components/icons";
import type { RouteRegistry } from "@/features/workspace/routeRegistry";

// Pages are separate chunks; the code editor loads with the message tab and
// the graph libraries with the relations page.
const StreamPage = lazy(() => import("./pages/StreamPage"));
const StreamMessagesPage = lazy(() => import("./pages/StreamMessagesPage"));
const MessageDetailsPage = lazy(() => import("./pages/MessageDetailsPage"));
const MessageDetailsOverviewPage = lazy(() => import("./pages/MessageDetailsOverviewPage"));
const StreamConfigPage = lazy(() => import("./pages/StreamConfigPage"));
const StreamRelationsPage = lazy(() => import("./pages/StreamRelationsPage"));
const PlaceholderPage = lazy(() => import("@/features/workspace/pages/PlaceholderPage"));

export function registerStreamRoutes(registry: RouteRegistry) {
  registry.register({
    route: "stream",
    icon: <IconList />,
    page: StreamPage,
    children: { messages: StreamMessagesPage, config: StreamConfigPage, consumers: PlaceholderPage, relations: StreamRelationsPage },
  });
  registry.register({
    route: "messageDetails",
    icon: <IconList />,
    page: MessageDetailsPage,
    children: { overview: MessageDetailsOverviewPage },
  });
}
