import { useInfiniteQuery, useQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { ApiError, encode } from "@/api/apiClient";
import { connectionPath, queryString, type QueryOpts } from "@/api/query";
import { connectionKeys, type ListParams } from "@/api/queryKeys";
import type { ObjectStoreDTO, ObjectStoreStatsDTO, Page } from "@/api/types";
import { jetStreamEnabledAtom } from "@/state/atoms";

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

export const sealStore = (id: string, bucket: string) => api.put(`${storePath(id, bucket)}/seal`);
export const deleteStore = (id: string, bucket: string) => api.delete(storePath(id, bucket));

// A transfer started, or what it would overwrite (the objects' names), or why it failed.
export type TransferStart = { ok: true } | { ok: false; conflicts: string[] } | { ok: false; error: string };

// Starts a transfer; a 400 answer lists what it would overwrite.
async function start(path: string, body: unknown): Promise<TransferStart> {
  try {
    await api.put(path, body);
    return { ok: true };
  } catch (e) {
    if (e instanceof ApiError && e.status === 400) {
      const items = (e.data as { affected_items?: { object_name?: unknown }[] } | undefined)?.affected_items;
      if (Array.isArray(items)) return { ok: false, conflicts: items.map((item) => String(item?.object_name ?? "")) };
    }
    const data = e instanceof ApiError ? (e.data as { error?: string } | undefined) : undefined;
    return { ok: false, error: data?.error ?? "Unknown error" };
  }
}

export const startUpload = (id: string, bucket: string, paths: string[], confirm: boolean) =>
  start(`${storePath(id, bucket)}/upload?confirm=${confirm}`, { abs_filepaths: paths });

export const startDownload = (id: string, bucket: string, dir: string, objects: string[], confirm: boolean) =>
  start(`${storePath(id, bucket)}/download?confirm=${confirm}`, { abs_dir: dir, objects });

export const deleteObject = (id: string, bucket: string, name: string) =>
  api.delete(`${storePath(id, bucket)}/objects?objectName=${encode(name)}`);
