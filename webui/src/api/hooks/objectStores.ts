import { useInfiniteQuery, useQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { api } from "../api";
import { encode } from "../apiClient";
import { connectionKeys, type ListParams } from "../queryKeys";
import type { ObjectStoreDTO, ObjectStoreStatsDTO, Page } from "../types";
import { connectionPath, queryString, type QueryOpts } from "./query";

const storePath = (id: string, bucket: string) => `${connectionPath(id)}/object_stores/${encode(bucket)}`;

export function useObjectStores(id: string | undefined, params: ListParams = {}, opts: QueryOpts<Page<ObjectStoreDTO>> = {}) {
  return useQuery({
    queryKey: connectionKeys.objectStoreList(id ?? "", { search: params.search ?? "", limit: params.limit }),
    queryFn: ({ signal }) => api.get<Page<ObjectStoreDTO>>(`${connectionPath(id!)}/object_stores${queryString({ ...params })}`, signal),
    ...opts,
    enabled: !!id && (opts.enabled ?? true),
  });
}

export function useObjectStoreStats(id: string | undefined, opts: QueryOpts<ObjectStoreStatsDTO> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: connectionKeys.objectStoreStats(id ?? ""),
    queryFn: ({ signal }) => api.get<ObjectStoreStatsDTO>(`${connectionPath(id!)}/object_store_stats`, signal),
    ...opts,
    enabled: !!id && js === true && (opts.enabled ?? true),
  });
}

export function useObjectStore<T = ObjectStoreDTO>(id: string | undefined, bucket: string, opts: QueryOpts<T> = {}) {
  return useQuery({
    queryKey: connectionKeys.objectStore(id ?? "", bucket),
    queryFn: ({ signal }) => api.get<T>(storePath(id!, bucket), signal),
    ...opts,
    enabled: !!id && !!bucket && (opts.enabled ?? true),
  });
}

// Objects of a store, paged by offset: the next offset is the number loaded so far.
export function useObjects<T = unknown>(id: string | undefined, bucket: string, params: { search?: string; limit?: number; sort?: string } = {}) {
  return useInfiniteQuery({
    queryKey: connectionKeys.objects(id ?? "", bucket, params),
    initialPageParam: 0,
    queryFn: ({ pageParam, signal }) =>
      api.get<Page<T>>(`${storePath(id!, bucket)}/objects${queryString({ ...params, offset: pageParam })}`, signal),
    getNextPageParam: (last, pages) => (last.last_page ? undefined : pages.reduce((n, p) => n + (p.items?.length ?? 0), 0)),
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
    enabled: !!id && !!bucket,
  });
}
