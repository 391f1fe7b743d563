import { lazy } from "react";
import { IconDatabase } from "@/components/icons";
import type { RouteRegistry } from "@/workspace/routeRegistry";

const KvDetailsPage = lazy(() => import("./pages/KvDetailsPage"));
const KvContentPage = lazy(() => import("./pages/KvContentPage"));
const KvWatchPage = lazy(() => import("./pages/KvWatchPage"));
const KvConfigPage = lazy(() => import("./pages/KvConfigPage"));
const KvWatchChangeContentPage = lazy(() => import("./pages/KvWatchChangeContentPage"));
const KvRelationsPage = lazy(() => import("./pages/KvRelationsPage"));
const KvFormPage = lazy(() => import("./form/KvFormPage"));
const DetailsOutlet = lazy(() => import("@/components/DetailsOutlet").then((m) => ({ default: m.DetailsOutlet })));

export function registerKvRoutes(registry: RouteRegistry) {
  registry.register({
    route: "kv",
    icon: <IconDatabase />,
    page: KvDetailsPage,
    children: { content: KvContentPage, watch: KvWatchPage, config: KvConfigPage, relations: KvRelationsPage },
  });
  registry.register({
    route: "kv-form",
    icon: <IconDatabase />,
    askBeforeClose: true,
    page: DetailsOutlet,
    children: { create: KvFormPage, edit: KvFormPage, duplicate: KvFormPage, mirror: KvFormPage },
  });
  registry.register({
    route: "kv-watch-change",
    icon: <IconDatabase />,
    page: DetailsOutlet,
    children: { content: KvWatchChangeContentPage },
  });
}
