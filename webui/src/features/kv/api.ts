import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { touching } from "@/api/changes";
import { connectionPath, queryString, type QueryOpts } from "@/api/query";
import { connectionKeys, queryKeys, type ListParams } from "@/api/queryKeys";
import type { KvBucketStatsDTO, Page, StreamDTO } from "@/api/types";
import type { ConnectionDTO } from "@/features/connections";
import { jetStreamEnabledAtom } from "@/state/atoms";

export const bucketPath = (id: string, bucket: string) => `${connectionPath(id)}/kv_buckets/${encode(bucket)}`;
// Keys may hold "/" and other path characters: each travels as one encoded segment.
const keyPath = (id: string, bucket: string, key: string) => `${bucketPath(id, bucket)}/keys/${encode(key)}`;

export const watchSocketPath = (id: string, bucket: string, activityId: string, keys: string, bufferSize: number) =>
  `${bucketPath(id, bucket)}/watch/${encode(activityId)}/updates${queryString({ keys, bufferSize })}`;

export function useKvBuckets(id: string | undefined, params: ListParams = {}, opts: QueryOpts<Page<StreamDTO>> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: connectionKeys.kvBucketList(id ?? "", { search: params.search ?? "", limit: params.limit }),
    queryFn: ({ signal }) => api.get<Page<StreamDTO>>(`${connectionPath(id!)}/kv_buckets${queryString({ ...params })}`, signal),
    ...opts,
    enabled: !!id && js === true && (opts.enabled ?? true),
  });
}

export function useKvBucketStats(id: string | undefined, opts: QueryOpts<KvBucketStatsDTO> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: connectionKeys.kvStats(id ?? ""),
    queryFn: ({ signal }) => api.get<KvBucketStatsDTO>(`${connectionPath(id!)}/kv_bucket_stats`, signal),
    ...opts,
    enabled: !!id && js === true && (opts.enabled ?? true),
  });
}

export function useKvBucket<T = unknown>(id: string | undefined, bucket: string, opts: QueryOpts<T> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: connectionKeys.kvBucket(id ?? "", bucket),
    queryFn: ({ signal }) => api.get<T>(bucketPath(id!, bucket), signal),
    ...opts,
    enabled: !!id && !!bucket && js === true && (opts.enabled ?? true),
  });
}

export function useKvKeysWithValues<T = unknown>(id: string | undefined, bucket: string, keys: string[], opts: QueryOpts<T> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: connectionKeys.kvKeysWithValues(id ?? "", bucket, keys),
    queryFn: ({ signal }) => api.get<T>(`${bucketPath(id!, bucket)}/keys_with_values${queryString({ "key[]": keys })}`, signal),
    retry: false,
    ...opts,
    enabled: !!id && !!bucket && keys.length > 0 && js === true && (opts.enabled ?? true),
  });
}

export function useKvKey<T = unknown>(id: string | undefined, bucket: string, key: string, revision?: number, opts: QueryOpts<T> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: connectionKeys.kvKey(id ?? "", bucket, key, revision),
    queryFn: ({ signal }) => api.get<T>(`${bucketPath(id!, bucket)}/keys/${encode(key)}${queryString({ revision })}`, signal),
    retry: false,
    ...opts,
    enabled: !!id && !!bucket && !!key && js === true && (opts.enabled ?? true),
  });
}

export function useKvKeys<T = unknown>(id: string | undefined, bucket: string, search = "", opts: QueryOpts<T> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: connectionKeys.kvKeys(id ?? "", bucket, search),
    queryFn: ({ signal }) => api.get<T>(`${bucketPath(id!, bucket)}/keys${queryString({ search })}`, signal),
    ...opts,
    enabled: !!id && !!bucket && js === true && (opts.enabled ?? true),
  });
}

export function useKvWatchUpdate<T = unknown>(id: string | undefined, bucket: string, activity: string, update: string, opts: QueryOpts<T> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: connectionKeys.kvWatchUpdate(id ?? "", bucket, activity, update),
    queryFn: ({ signal }) => api.get<T>(`${bucketPath(id!, bucket)}/watch/${encode(activity)}/updates/${encode(update)}`, signal),
    retry: false,
    ...opts,
    enabled: !!id && !!bucket && !!activity && !!update && js === true && (opts.enabled ?? true),
  });
}

// The connection's record, for its key-value settings.
export function useConnectionRecord(id: string) {
  return useQuery({
    queryKey: queryKeys.connection(id),
    queryFn: ({ signal }) => api.get<ConnectionDTO>(connectionPath(id), signal),
    enabled: !!id,
  });
}

function useInvalidateBucket(id: string, bucket: string) {
  const qc = useQueryClient();
  return () => qc.invalidateQueries({ queryKey: connectionKeys.kvBucket(id, bucket) });
}

// A change inside a bucket (a key, a compaction) touches the bucket and what is read of it.
const bucketTouches = (id: string, bucket: string) => touching(id, () => [{ queryKey: connectionKeys.kvBucket(id, bucket) }]);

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
    meta: bucketTouches(id, bucket),
  });
}

export const removeKey = (id: string, bucket: string, key: string, op: "delete" | "purge") => api.put(`${keyPath(id, bucket, key)}/${op}`);

export function useDeleteBucket(id: string) {
  return useMutation({
    mutationFn: (bucket: string) => api.delete(bucketPath(id, bucket)),
    meta: touching(id, () => [{ queryKey: connectionKeys.kvBuckets(id) }, { queryKey: connectionKeys.kvStats(id) }]),
  });
}

export function useCompactBucket(id: string, bucket: string) {
  const invalidate = useInvalidateBucket(id, bucket);
  return useMutation({ mutationFn: () => api.put(`${bucketPath(id, bucket)}/compact`), onSuccess: invalidate, meta: bucketTouches(id, bucket) });
}

export const startWatch = (id: string, bucket: string, tabId: string, keys: string, bufferSize: number) =>
  api.put<{ activityId: string }>(`${bucketPath(id, bucket)}/watch/${encode(tabId)}/start${queryString({ keys, bufferSize })}`);

export const stopWatch = (id: string, bucket: string, activityId: string) => api.put(`${bucketPath(id, bucket)}/watch/${encode(activityId)}/stop`);

export const clearWatch = (id: string, bucket: string, activityId: string) =>
  api.put(`${bucketPath(id, bucket)}/watch/${encode(activityId)}/updates/clear`);
