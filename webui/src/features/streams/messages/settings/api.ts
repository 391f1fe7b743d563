import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { touching } from "@/api/changes";
import { streamKeys } from "@/api/queryKeys";
import { applyEdits } from "@/lib/edits";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { streamPath } from "../../api";
import { realtimeMessagesKey } from "../api";
import { settingsForm, type StreamSettingsDTO, type StreamSettingsForm } from "./model";

const streamSettingsQuery = (id: string, name: string) =>
  queryOptions({
    queryKey: streamKeys.settings(id, name),
    queryFn: ({ signal }) => api.get<StreamSettingsDTO>(`${streamPath(id, name)}/settings`, signal),
  });

export function useStreamSettings(id: string | undefined, name: string) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({ ...streamSettingsQuery(id ?? "", name), enabled: !!id && !!name && js === true });
}

export const saveStreamSettingsKey = (id: string, stream: string) => ["save-stream-settings", id, stream] as const;

// The settings form as it opened and as the user left it.
export interface StreamSettingsEdit {
  start: StreamSettingsForm;
  edited: StreamSettingsForm;
}

// Stores the whole settings object: the fields the user changed on top of the
// settings the stream holds at that moment, so that a change made elsewhere
// since the form opened stays. The cache holds what was stored; the settings
// and the realtime list are fetched again.
export function useSaveStreamSettings(id: string, stream: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationKey: saveStreamSettingsKey(id, stream),
    mutationFn: async ({ start, edited }: StreamSettingsEdit) => {
      const current = await qc.fetchQuery({ ...streamSettingsQuery(id, stream), staleTime: 0 });
      const settings = applyEdits(start, edited, settingsForm(current));
      await api.put(`${streamPath(id, stream)}/settings`, settings);
      return settings;
    },
    meta: touching(id, () => [{ queryKey: streamKeys.settings(id, stream) }]),
    onSuccess: (settings) => {
      qc.setQueryData(streamKeys.settings(id, stream), settings);
      void qc.invalidateQueries({ queryKey: streamKeys.settings(id, stream) });
      void qc.invalidateQueries({ queryKey: realtimeMessagesKey(id, stream) });
    },
  });
}
