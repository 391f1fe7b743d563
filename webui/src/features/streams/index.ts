// Streams, as the app and other features see them.
import { lazy } from "react";

export { fetchRawStreamConfig, useStreams, useStreamStats } from "./api";
export { registerStreamRoutes } from "./routes";

// The relations graph of a stream, fetched when first shown.
export const StreamRelationsPage = lazy(() => import("./pages/StreamRelationsPage"));
