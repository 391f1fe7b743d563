// Streams, as the app and other features see them.
export { fetchRawStreamConfig, useStreams, useStreamStats } from "./api";
export { default as StreamRelationsPage } from "./pages/StreamRelationsPage";
export { registerStreamRoutes } from "./routes";
