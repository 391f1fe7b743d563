import { useMutation, useQueryClient } from "@tanstack/react-query";
import { api } from "@/api/api";
import { streamKeys } from "@/api/queryKeys";
import { realtimeMessagesKey, streamPath } from "../../api";
import type { StreamSettingsForm } from "./model";

export const saveStreamSettingsKey = (id: string, stream: string) => ["save-stream-settings", id, stream] as const;

// Stores the whole settings object; the settings and the realtime list are fetched again.
export function useSaveStreamSettings(id: string, stream: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationKey: saveStreamSettingsKey(id, stream),
    mutationFn: (settings: StreamSettingsForm) => api.put(`${streamPath(id, stream)}/settings`, settings),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: streamKeys.settings(id, stream) });
      void qc.invalidateQueries({ queryKey: realtimeMessagesKey(id, stream) });
    },
  });
}
