import { useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { clearBackendCache } from "./backendCache";
import { connectionKeys, streamKeys } from "./queryKeys";

// Invalidates every list of the connection the explorer shows; queries in use refetch.
export async function invalidateConnectionLists(qc: QueryClient, id: string) {
  await Promise.all([
    qc.invalidateQueries({ queryKey: streamKeys.all(id) }),
    ...["kv_buckets", "microservice_names", "object_stores"].map((k) => qc.invalidateQueries({ queryKey: ["connections", id, k] })),
  ]);
}

// After a successful delete: what was deleted is never asked for again. Its
// queries are cancelled and dropped, so no refresh of the connection's lists
// reaches them; call it once the tab that showed it is closed.
export function forgetDeleted(qc: QueryClient, deleted: readonly (readonly unknown[])[]) {
  for (const queryKey of deleted) {
    void qc.cancelQueries({ queryKey });
    qc.removeQueries({ queryKey });
  }
}

// The query keys of everything the UI holds of one stream (also the stream
// behind a bucket or store).
export const streamQueryKeys = (id: string, stream: string) => [streamKeys.stream(id, stream), connectionKeys.stream(id, stream)];

// Clears the backend's cache of a connection, then refreshes what the UI holds of it.
export function useClearConnectionCache(id: string | undefined) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => clearBackendCache(id ?? ""),
    onSuccess: () => (id ? invalidateConnectionLists(qc, id) : undefined),
  });
}
