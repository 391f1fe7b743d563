import { lazy } from "react";
import { IconList, IconStream } from "@/components/icons";
import type { RouteRegistry } from "@/workspace/routeRegistry";

// Pages are separate chunks; the code editor loads with the message tab and
// the graph libraries with the relations page.
const StreamPage = lazy(() => import("./pages/StreamPage"));
const StreamMessagesPage = lazy(() => import("./pages/StreamMessagesPage"));
const DetailsPage = lazy(() => import("./pages/DetailsPage"));
const MessageDetailsOverviewPage = lazy(() => import("./pages/MessageDetailsOverviewPage"));
const StreamConfigPage = lazy(() => import("./pages/StreamConfigPage"));
const StreamRelationsPage = lazy(() => import("./pages/StreamRelationsPage"));
const StreamConsumersPage = lazy(() => import("./pages/StreamConsumersPage"));
const ConsumerFormPage = lazy(() => import("./pages/ConsumerFormPage"));
const StreamFormPage = lazy(() => import("./pages/StreamFormPage"));
const ConsumerDetailsOverviewPage = lazy(() => import("./pages/ConsumerDetailsOverviewPage"));

export function registerStreamRoutes(registry: RouteRegistry) {
  registry.register({
    route: "stream",
    icon: <IconStream />,
    page: StreamPage,
    children: { messages: StreamMessagesPage, config: StreamConfigPage, consumers: StreamConsumersPage, relations: StreamRelationsPage },
  });
  registry.register({
    route: "stream-form",
    icon: <IconStream />,
    askBeforeClose: true,
    page: DetailsPage,
    children: { create: StreamFormPage, edit: StreamFormPage, duplicate: StreamFormPage, mirror: StreamFormPage },
  });
  registry.register({
    route: "consumer-form",
    icon: <IconList />,
    page: DetailsPage,
    children: { create: ConsumerFormPage, edit: ConsumerFormPage, duplicate: ConsumerFormPage },
  });
  registry.register({
    route: "consumerDetails",
    icon: <IconList />,
    page: DetailsPage,
    children: { overview: ConsumerDetailsOverviewPage },
  });
  registry.register({
    route: "messageDetails",
    icon: <IconList />,
    page: DetailsPage,
    children: { overview: MessageDetailsOverviewPage },
  });
}
