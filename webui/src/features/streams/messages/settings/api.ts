import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { touching } from "@/api/changes";
import { streamKeys } from "@/api/queryKeys";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { streamPath } from "../../api";
import { realtimeMessagesKey } from "../api";
import type { StreamSettingsForm } from "./model";

export function useStreamSettings(id: string | undefined, name: string) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: streamKeys.settings(id ?? "", name),
    queryFn: ({ signal }) => api.get(`${streamPath(id!, name)}/settings`, signal),
    enabled: !!id && !!name && js === true,
  });
}

export const saveStreamSettingsKey = (id: string, stream: string) => ["save-stream-settings", id, stream] as const;

// Stores the whole settings object; the settings and the realtime list are fetched again.
export function useSaveStreamSettings(id: string, stream: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationKey: saveStreamSettingsKey(id, stream),
    mutationFn: (settings: StreamSettingsForm) => api.put(`${streamPath(id, stream)}/settings`, settings),
    meta: touching(id, () => [{ queryKey: streamKeys.settings(id, stream) }]),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: streamKeys.settings(id, stream) });
      void qc.invalidateQueries({ queryKey: realtimeMessagesKey(id, stream) });
    },
  });
}
