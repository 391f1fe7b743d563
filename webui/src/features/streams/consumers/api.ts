import { useMutation, useQuery, useQueryClient, type QueryFilters } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { touching } from "@/api/changes";
import { connectionKeys, streamKeys } from "@/api/queryKeys";
import { streamPath } from "../api";
import type { QueryOpts } from "@/api/query";

const consumersPath = (id: string, stream: string) => `${streamPath(id, stream)}/consumers`;

type Update = { consumer: string; body: unknown };

export function useConsumers<T = unknown>(id: string | undefined, stream: string, opts: QueryOpts<T[]> = {}) {
  return useQuery({
    queryKey: connectionKeys.consumers(id ?? "", stream),
    queryFn: async ({ signal }) => (await api.get<T[]>(consumersPath(id!, stream), signal)) ?? [],
    ...opts,
    enabled: !!id && !!stream && (opts.enabled ?? true),
  });
}

// `idKeyed` selects the variant keyed by the connection ID without `connections`
// (the one updates refresh).
export function useConsumer<T = unknown>(id: string | undefined, stream: string, consumer: string, { idKeyed = false } = {}, opts: QueryOpts<T> = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: idKeyed ? streamKeys.consumer(id ?? "", stream, consumer) : connectionKeys.consumer(id ?? "", stream, consumer),
    queryFn: ({ signal }) => api.get<T>(`${consumersPath(id!, stream)}/${encode(consumer)}`, signal),
    ...opts,
    enabled: !!id && !!stream && !!consumer && js === true && (opts.enabled ?? true),
  });
}

// The consumer as the server holds it at this moment, past any cached answer.
export const readConsumer = <T = unknown>(id: string, stream: string, consumer: string) => api.get<T>(`${consumersPath(id, stream)}/${encode(consumer)}`);

export function useConsumerMutations(id: string, stream: string) {
  const qc = useQueryClient();
  const base = consumersPath(id, stream);
  const created: QueryFilters[] = [{ queryKey: connectionKeys.consumers(id, stream) }, { queryKey: connectionKeys.stream(id, stream), exact: true }];
  const updated = (consumer: string): QueryFilters[] => [{ queryKey: connectionKeys.consumers(id, stream) }, { queryKey: streamKeys.consumer(id, stream, consumer) }];
  return {
    create: useMutation({
      mutationFn: (body: unknown) => api.post<{ name: string }>(base, body),
      onSuccess: () => created.forEach((filters) => void qc.invalidateQueries(filters)),
      meta: touching(id, () => created),
    }),
    update: useMutation({
      mutationFn: ({ consumer, body }: Update) => api.put(`${base}/${encode(consumer)}`, body),
      onSuccess: (_: unknown, v: Update) => updated(v.consumer).forEach((filters) => void qc.invalidateQueries(filters)),
      meta: touching(id, (v: Update) => updated(v.consumer)),
    }),
    dryRunNew: useMutation({ mutationFn: (body: unknown) => api.post(`${base}/dry-run`, body) }),
    dryRunExisting: useMutation({
      mutationFn: ({ consumer, body }: { consumer: string; body: unknown }) => api.post(`${base}/${encode(consumer)}/dry-run`, body),
    }),
  };
}
