import { queryOptions, useIsMutating, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { api } from "@/api/api";
import { queryKeys } from "@/api/queryKeys";
import { trackWrite, writeAfterRead } from "@/lib/pendingWrites";
import { saveBody, type GlobalSettingsDTO, type PathsForm } from "./dialog/pathsModel";

const GLOBAL_SETTINGS_PATH = "/api/global_settings";

const globalSettingsQuery = queryOptions({
  queryKey: queryKeys.globalSettings(),
  queryFn: ({ signal }) => api.get<GlobalSettingsDTO>(GLOBAL_SETTINGS_PATH, signal),
  refetchOnWindowFocus: false,
});

// The global settings as the backend holds them when the caller mounts: a
// cached answer is fetched again, for a form must not start from it.
export const useGlobalSettings = () => useQuery({ ...globalSettingsQuery, refetchOnMount: "always" });

export const useShellInfo = (enabled: boolean) =>
  useQuery({ queryKey: queryKeys.shellInfo(), queryFn: ({ signal }) => api.get<string>(`${GLOBAL_SETTINGS_PATH}/shell_info`, signal), enabled });

const saveGlobalSettingsKey = ["save-global-settings"] as const;

// Whether a save of the global settings is on its way.
export const useSavingGlobalSettings = () => useIsMutating({ mutationKey: saveGlobalSettingsKey }) > 0;

// A change of the paths form: what the form held before it (as last sent) and after.
export interface PathsEdit {
  start: PathsForm;
  edited: PathsForm;
}

// Saves made at once as the page went away. A save asked for before one of
// them writes nothing when its turn comes: that one carried its change, and
// must not be overtaken by it.
let savedAtOnce = 0;
// The write of the save on its way, aborted by a save made at once.
let writing: AbortController | undefined;
// The last save made at once, which reads before it writes: a save asked for
// after it waits until it is answered, so as not to be overtaken by it.
let atOnce: Promise<unknown> = Promise.resolve();

// Saves the user's edit on top of the settings the backend holds at that
// moment, one save after another. The cache then holds the backend's answer,
// read again past any fetch that was on its way during the save, and every
// query of the connections is refetched (they use the nsc folder).
export function useSaveGlobalSettings(windows: boolean) {
  const qc = useQueryClient();
  const saved = async (answer: GlobalSettingsDTO | undefined) => {
    if (answer) qc.setQueryData(queryKeys.globalSettings(), answer);
    await Promise.all([qc.invalidateQueries({ queryKey: queryKeys.globalSettings() }), qc.invalidateQueries({ queryKey: queryKeys.connections() })]);
  };
  const put = (body: GlobalSettingsDTO, signal?: AbortSignal) => api.put<GlobalSettingsDTO>(GLOBAL_SETTINGS_PATH, body, { keepalive: true, signal });
  const mutation = useMutation({
    mutationKey: saveGlobalSettingsKey,
    scope: { id: saveGlobalSettingsKey.join() },
    mutationFn: async ({ start, edited, asked }: PathsEdit & { asked: number }) => {
      await atOnce;
      const current = await qc.fetchQuery({ ...globalSettingsQuery, staleTime: 0 });
      if (asked !== savedAtOnce) return undefined;
      const abort = new AbortController();
      writing = abort;
      try {
        return await put(saveBody(current, start, edited, windows), abort.signal);
      } catch (e) {
        if (abort.signal.aborted) return undefined;
        throw e;
      } finally {
        if (writing === abort) writing = undefined;
      }
    },
    onSuccess: saved,
  });
  return {
    // `onWritten` is told when this edit is stored, `onError` when it failed.
    save: (edit: PathsEdit, { onWritten, onError }: { onWritten: () => void; onError: () => void }) =>
      void trackWrite(mutation.mutateAsync({ ...edit, asked: savedAtOnce }))
        .then((answer) => answer && onWritten())
        .catch(onError),
    // As the page goes away: past the saves asked for before, on top of the
    // settings read then; should the page be unloaded before they are read, on
    // top of the settings as last read.
    saveAtOnce: (edit: PathsEdit, onWritten: () => void) => {
      savedAtOnce++;
      writing?.abort();
      const written = writeAfterRead(
        (signal) => api.get<GlobalSettingsDTO>(GLOBAL_SETTINGS_PATH, signal),
        () => qc.getQueryData<GlobalSettingsDTO>(queryKeys.globalSettings()),
        (current) => put(saveBody(current, edit.start, edit.edited, windows)),
      );
      atOnce = written.catch(() => undefined);
      void written
        .then(async (answer) => {
          if (!answer) return;
          onWritten();
          await saved(answer);
        })
        .catch((e) => console.error("failed to save the global settings", e));
    },
  };
}
