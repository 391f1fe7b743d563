import { useQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { api } from "../api";
import { encode } from "../apiClient";
import { connectionKeys, type ListParams } from "../queryKeys";
import type { KvBucketStatsDTO, Page, StreamDTO } from "../types";
import { connectionPath, queryString, type QueryOpts } from "./query";

const bucketPath = (id: string, bucket: string) => `${connectionPath(id)}/kv_buckets/${encode(bucket)}`;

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
