import { useInfiniteQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { api } from "../api";
import { encode } from "../apiClient";
import { connectionKeys } from "../queryKeys";
import { connectionPath, queryString } from "./query";
import { retryUnlessFinal } from "@/api/retry";

export const HISTORY_PAGE_SIZE = 50;

export interface HistoryFilters {
  // Decimal digits: sequences may exceed what a number holds exactly.
  startSequence?: string;
  filterSubject?: string;
  startTime?: string;
}

// The next page starts after the last sequence of the previous one; a page of
// fewer than 50 messages is the last.
export function nextHistoryStart<M extends { sequence: number }>(page: M[]): number | undefined {
  if (page.length < HISTORY_PAGE_SIZE) return undefined;
  return page[page.length - 1].sequence + 1;
}

// A stream's messages, oldest first, page by page.
export function useMessageHistory<M extends { sequence: number }>(id: string | undefined, stream: string, filters: HistoryFilters = {}) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useInfiniteQuery({
    queryKey: connectionKeys.messageHistory(id ?? "", stream, { ...filters }),
    initialPageParam: filters.startSequence as string | number | undefined,
    queryFn: async ({ pageParam, signal }) =>
      (await api.get<M[]>(
        `${connectionPath(id!)}/streams/${encode(stream)}/messages_history${queryString({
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
