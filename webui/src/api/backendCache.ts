import { api } from "./api";
import { encode } from "./apiClient";

// Empties the backend's cache of a connection's lists: the next reads ask NATS.
// Apart from cache.ts, whose hooks the first screen does not need.
export const clearBackendCache = (id: string) => api.put(`/api/cache/clear?connectionID=${encode(id)}`);
