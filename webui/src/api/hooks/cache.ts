import { useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { api } from "../api";
import { encode } from "../apiClient";
import { streamKeys } from "../queryKeys";

// Invalidates every list of the connection the explorer shows; queries in use refetch.
export async function invalidateConnectionLists(qc: QueryClient, id: string) {
  await Promise.all([
    qc.invalidateQueries({ queryKey: streamKeys.all(id) }),
    ...["kv_buckets", "microservice_names", "object_stores"].map((k) => qc.invalidateQueries({ queryKey: ["connections", id, k] })),
  ]);
}

// Clears the backend's cache of a connection, then refreshes what the UI holds of it.
export function useClearConnectionCache(id: string | undefined) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => api.put(`/api/cache/clear?connectionID=${encode(id ?? "")}`),
    onSuccess: () => (id ? invalidateConnectionLists(qc, id) : undefined),
  });
}
