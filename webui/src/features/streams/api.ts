import { keepPreviousData, useMutation, useQuery, useQueryClient, type QueryClient, type QueryFilters } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { touching } from "@/api/changes";
import { connectionPath, queryString, type QueryOpts } from "@/api/query";
import { connectionKeys, streamKeys, type ListParams } from "@/api/queryKeys";
import type { Page, StreamDTO, StreamStatsDTO } from "@/api/types";
import { jetStreamEnabledAtom } from "@/state/atoms";

export const streamPath = (id: string, name: string) => `${connectionPath(id)}/streams/${encode(name)}`;

export const STREAM_LIST_DEFAULT_LIMIT = 150;

// The stream list: polled every 5 s and refetched on focus unless the caller sets otherwise.
export function useStreams(id: string | undefined, params: ListParams = {}, opts: QueryOpts<Page<StreamDTO>> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  const p = { search: params.search ?? "", limit: params.limit ?? STREAM_LIST_DEFAULT_LIMIT, disableCache: params.disableCache ?? false, fuzzyMatch: params.fuzzyMatch ?? false };
  return useQuery({
    // The limit is part of the key: lists of different lengths must not replace each other.
    queryKey: streamKeys.list(id ?? "", { search: p.search, limit: p.limit }),
    queryFn: ({ signal }) => api.get<Page<StreamDTO>>(`${connectionPath(id!)}/streams${queryString(p)}`, signal),
    refetchInterval: 5000,
    staleTime: 5000,
    refetchOnWindowFocus: true,
    ...opts,
    enabled: !!id && js === true && (opts.enabled ?? true),
  });
}

export function useStream(id: string | undefined, name: string, opts: QueryOpts<StreamDTO> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: connectionKeys.stream(id ?? "", name),
    queryFn: ({ signal }) => api.get<StreamDTO>(streamPath(id!, name), signal),
    staleTime: 1000,
    retry: false,
    ...opts,
    enabled: !!id && !!name && js === true && (opts.enabled ?? true),
  });
}

export function useStreamStats(id: string | undefined, opts: QueryOpts<StreamStatsDTO> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: streamKeys.stats(id ?? ""),
    queryFn: ({ signal }) => api.get<StreamStatsDTO>(`${connectionPath(id!)}/stream_stats`, signal),
    staleTime: 5000,
    ...opts,
    enabled: !!id && js === true && (opts.enabled ?? true),
  });
}

export function useStreamRawConfig(id: string | undefined, name: string, opts: QueryOpts<unknown> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: streamKeys.rawConfig(id ?? "", name),
    queryFn: ({ signal }) => api.get(`${streamPath(id!, name)}/raw-config`, signal),
    staleTime: 0,
    gcTime: 0,
    ...opts,
    enabled: !!id && !!name && js === true && (opts.enabled ?? true),
  });
}

export function useStreamRelations(
  id: string | undefined,
  name: string,
  { maxDepth = 3, disableCache = false } = {},
  opts: QueryOpts<unknown> = {},
) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: streamKeys.relations(id ?? "", name, { maxDepth }),
    queryFn: ({ signal }) => api.get(`${streamPath(id!, name)}/relations${queryString({ maxDepth, disableCache })}`, signal),
    refetchInterval: 10_000,
    staleTime: 5000,
    placeholderData: keepPreviousData,
    ...opts,
    enabled: !!id && !!name && js === true && (opts.enabled ?? true),
  });
}

// The raw configuration of a stream (or of a bucket's backing stream), read once on demand.
export function fetchRawStreamConfig(id: string, name: string, kind: "stream" | "kv" = "stream") {
  return api.get<unknown>(`${streamPath(id, kind === "kv" ? `KV_${name}` : name)}/raw-config`);
}

// What a change of a stream touches: the stream lists and, given its name, the stream.
export const streamTouches = (id: string, name?: string): QueryFilters[] => [
  { queryKey: [id, "streams", "list"] },
  ...(name ? [{ queryKey: streamKeys.stream(id, name) }, { queryKey: connectionKeys.stream(id, name) }] : []),
];

export function invalidateStream(qc: QueryClient, id: string, name?: string) {
  for (const filters of streamTouches(id, name)) void qc.invalidateQueries(filters);
}

export function useStreamMutations(id: string) {
  const qc = useQueryClient();
  const base = connectionPath(id);
  const withName = <B extends { name?: string }>(fn: (body: B) => Promise<unknown>) => ({
    mutationFn: fn,
    onSuccess: (_: unknown, body: B) => invalidateStream(qc, id, body.name),
    meta: touching(id, (body: B) => streamTouches(id, body.name)),
  });
  return {
    previewConfig: useMutation({ mutationFn: (body: unknown) => api.post(`${base}/streams/preview-config`, body) }),
    previewTerraform: useMutation({ mutationFn: (body: unknown) => api.post(`${base}/streams/preview-terraform`, body) }),
    createFromConfig: useMutation(withName((body: { name?: string }) => api.post(`${base}/streams/from-config`, body))),
    create: useMutation(withName((body: { name?: string }) => api.post(`${base}/streams`, body))),
    update: useMutation(withName((body: { name?: string }) => api.put(streamPath(id, body.name ?? ""), body))),
    dryRun: useMutation({ mutationFn: ({ name, body }: { name: string; body: unknown }) => api.post(`${streamPath(id, name)}/dry-run`, body) }),
  };
}
