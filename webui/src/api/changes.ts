import type { QueryClient, QueryFilters } from "@tanstack/react-query";
import { clearBackendCache } from "./backendCache";

// What a change made on a connection touches: the queries of the item it
// changes and of the list the item sits in, given the change's variables.
export interface ChangeMeta extends Record<string, unknown> {
  connectionID: string;
  touches: (variables: unknown) => readonly QueryFilters[];
}

declare module "@tanstack/react-query" {
  interface Register {
    mutationMeta: ChangeMeta;
  }
}

// The `meta` of a change's mutation.
export function touching<V>(connectionID: string, touches: (variables: V) => readonly QueryFilters[]): ChangeMeta {
  return { connectionID, touches: touches as (variables: unknown) => readonly QueryFilters[] };
}

// After a change failed. A failed answer does not say the change was not made:
// a server that answered too late, or a connection lost before the answer
// came, may have applied it. So what the change touches is read again, past
// the backend's cache of the connection's lists, and the pages show what is
// true. Not awaited: the failure shows at once, the reads follow.
export function rereadAfterFailure(qc: QueryClient, meta: ChangeMeta | undefined, variables: unknown) {
  if (!meta) return;
  const touched = meta.touches(variables);
  void clearBackendCache(meta.connectionID)
    .catch(() => undefined)
    .then(() => Promise.all(touched.map((filters) => qc.invalidateQueries(filters))));
}

// The same for a change made by a direct call instead of a mutation.
export function rereadAfterFailedCall(qc: QueryClient, connectionID: string, touched: readonly QueryFilters[]) {
  rereadAfterFailure(qc, touching(connectionID, () => touched), undefined);
}
