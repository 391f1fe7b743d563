import { useInfiniteQuery, useMutation, useQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { apiClient } from "@/api/apiClient";
import { queryString } from "@/api/query";
import { connectionKeys } from "@/api/queryKeys";
import { retryUnlessFinal } from "@/api/retry";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { addWhole, type WholeNumber } from "@/lib/wholeNumber";
import { streamPath } from "../api";
import type { MsgDTO, MsgResultDTO } from "../types";

export const realtimeMessagesKey = (id: string, name: string) => [...connectionKeys.stream(id, name), "messages", "realtime"] as const;

export interface RealtimeFirstPage {
  messages: MsgDTO[];
  // How long the backend took to find them, as it reported it.
  duration?: string;
}

// The newest 50 messages, newest first: the start of the realtime list.
export function useRealtimeMessages(id: string, name: string, enabled: boolean) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: realtimeMessagesKey(id, name),
    queryFn: async ({ signal }): Promise<RealtimeFirstPage> => {
      const res = await (await apiClient()).get<MsgDTO[] | undefined>(`${streamPath(id, name)}/messages?size=50`, signal);
      return { messages: res.data ?? [], duration: res.headers?.get("X-Duration") ?? undefined };
    },
    retry: retryUnlessFinal(3),
    refetchOnWindowFocus: false,
    refetchOnMount: false,
    refetchOnReconnect: false,
    gcTime: 0,
    enabled: enabled && js === true,
  });
}

// Messages by sequence (at most five) or the last message of each subject.
export function useMessageResults(id: string, name: string, mode: "sequence" | "subject", keys: string[]) {
  const path =
    mode === "sequence"
      ? `${streamPath(id, name)}/messages/${keys.join(",")}`
      : `${streamPath(id, name)}/messages_by_subject${queryString({ "subject[]": keys })}`;
  return useQuery({
    queryKey: [...connectionKeys.stream(id, name), "message-results", mode, keys],
    queryFn: ({ signal }) => api.get<MsgResultDTO[]>(path, signal),
    retry: retryUnlessFinal(1),
    retryDelay: 10,
    refetchOnWindowFocus: false,
    enabled: keys.length > 0,
  });
}

export function useDeleteMessages(id: string, name: string) {
  return useMutation({
    mutationFn: (sequences: WholeNumber[]) =>
      api.put(`${streamPath(id, name)}/delete_messages${queryString({ "seq[]": sequences.map(String) })}`),
  });
}

export const HISTORY_PAGE_SIZE = 50;

export interface HistoryFilters {
  // Decimal digits: sequences may exceed what a number holds exactly.
  startSequence?: string;
  filterSubject?: string;
  startTime?: string;
}

// The next page starts after the last sequence of the previous one; a page of
// fewer than 50 messages is the last.
export function nextHistoryStart<M extends { sequence: WholeNumber }>(page: M[]): WholeNumber | undefined {
  if (page.length < HISTORY_PAGE_SIZE) return undefined;
  return addWhole(page[page.length - 1].sequence, 1);
}

// A stream's messages, oldest first, page by page.
export function useMessageHistory<M extends { sequence: WholeNumber }>(id: string | undefined, stream: string, filters: HistoryFilters = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useInfiniteQuery({
    queryKey: connectionKeys.messageHistory(id ?? "", stream, { ...filters }),
    initialPageParam: filters.startSequence as string | WholeNumber | undefined,
    queryFn: async ({ pageParam, signal }) =>
      (await api.get<M[]>(
        `${streamPath(id!, stream)}/messages_history${queryString({
          startSequence: pageParam,
          filterSubject: filters.filterSubject,
          startTime: filters.startTime,
        })}`,
        signal,
      )) ?? [],
    getNextPageParam: (last: M[]) => nextHistoryStart(last),
    retry: retryUnlessFinal(3),
    retryDelay: 0,
    gcTime: 0,
    enabled: !!id && !!stream && js === true,
  });
}
