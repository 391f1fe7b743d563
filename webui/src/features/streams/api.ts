import { useMutation, useQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { apiClient, encode } from "@/api/apiClient";
import { connectionPath, queryString } from "@/api/hooks/query";
import { connectionKeys } from "@/api/queryKeys";
import { jetStreamEnabledAtom } from "@/state/atoms";
import type { MsgDTO, MsgResultDTO } from "./types";
import { retryUnlessFinal } from "@/api/retry";

export const streamPath = (id: string, name: string) => `${connectionPath(id)}/streams/${encode(name)}`;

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
    mutationFn: (sequences: number[]) =>
      api.put(`${streamPath(id, name)}/delete_messages${queryString({ "seq[]": sequences.map(String) })}`),
  });
}
