import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { connectionPath, queryString } from "@/api/hooks/query";
import { connectionKeys, queryKeys } from "@/api/queryKeys";
import type { ConnectionDTO } from "@/features/connections/types";

export const bucketPath = (id: string, bucket: string) => `${connectionPath(id)}/kv_buckets/${encode(bucket)}`;
// Keys may hold "/" and other path characters: each travels as one encoded segment.
const keyPath = (id: string, bucket: string, key: string) => `${bucketPath(id, bucket)}/keys/${encode(key)}`;

export const watchSocketPath = (id: string, bucket: string, activityId: string, keys: string, bufferSize: number) =>
  `${bucketPath(id, bucket)}/watch/${encode(activityId)}/updates${queryString({ keys, bufferSize })}`;

// The connection's record, for its key-value settings.
export function useConnectionRecord(id: string) {
  return useQuery({
    queryKey: queryKeys.connection(id),
    queryFn: ({ signal }) => api.get<ConnectionDTO>(`/api/connections/${encode(id)}`, signal),
    enabled: !!id,
  });
}

function useInvalidateBucket(id: string, bucket: string) {
  const qc = useQueryClient();
  return () => qc.invalidateQueries({ queryKey: connectionKeys.kvBucket(id, bucket) });
}

export function useSaveKey(id: string, bucket: string) {
  const invalidate = useInvalidateBucket(id, bucket);
  return useMutation({
    mutationFn: (v: { key: string; value: string; existing: boolean; ensureRevision: boolean; revision: number }) =>
      v.existing
        ? api.put(`${keyPath(id, bucket, v.key)}${v.ensureRevision ? "?ensureRevision=true" : ""}`, {
            key: v.key,
            ensure_revision: v.ensureRevision,
            revision: v.ensureRevision ? v.revision : 0,
            value: v.value,
          })
        : api.post(`${bucketPath(id, bucket)}/keys`, { key: v.key, value: v.value }),
    onSuccess: invalidate,
  });
}

export const removeKey = (id: string, bucket: string, key: string, op: "delete" | "purge") => api.put(`${keyPath(id, bucket, key)}/${op}`);

export function useDeleteBucket(id: string) {
  return useMutation({ mutationFn: (bucket: string) => api.delete(bucketPath(id, bucket)) });
}

export function useCompactBucket(id: string, bucket: string) {
  const invalidate = useInvalidateBucket(id, bucket);
  return useMutation({ mutationFn: () => api.put(`${bucketPath(id, bucket)}/compact`), onSuccess: invalidate });
}

export const startWatch = (id: string, bucket: string, tabId: string, keys: string, bufferSize: number) =>
  api.put<{ activityId: string }>(`${bucketPath(id, bucket)}/watch/${encode(tabId)}/start${queryString({ keys, bufferSize })}`);

export const stopWatch = (id: string, bucket: string, activityId: string) => api.put(`${bucketPath(id, bucket)}/watch/${encode(activityId)}/stop`);

export const clearWatch = (id: string, bucket: string, activityId: string) =>
  api.put(`${bucketPath(id, bucket)}/watch/${encode(activityId)}/updates/clear`);
