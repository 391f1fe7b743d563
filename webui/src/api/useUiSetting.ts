import { useQuery, useQueryClient, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { useCallback } from "react";
import { api } from "./api";
import { encode } from "./apiClient";
import { queryKeys } from "./queryKeys";
import { writeOutcome } from "./writeOutcome";
import { UNREACHED, writeInTurn } from "@/lib/pendingWrites";
import { useDebouncedCallback } from "@/lib/useDebounced";

export const SETTING_WRITE_DEBOUNCE_MS = 300;

export interface UiSetting<T> {
  value: T;
  initialValue: T;
  loaded: boolean;
  setValue: (value: string) => void;
}

interface Options<T> {
  queryKey: readonly unknown[];
  path: string | undefined;
  defaultValue: string;
  convert?: (raw: string) => T;
  // A form's control: it shows once the backend has been read since it
  // mounted, never a cached copy another window may have outdated.
  fresh?: boolean;
}

interface StoredSetting {
  // What the backend held when the setting was first read.
  loaded: string;
  current: string;
  // Set here and not yet stored: a read answered meanwhile predates the write.
  unsaved?: boolean;
}

// Reads the stored text; a failure, 404 included, keeps what the page shows,
// or gives the default on the first read. A value set but not yet stored stays.
async function readSetting(qc: QueryClient, queryKey: QueryKey, path: string, defaultValue: string): Promise<StoredSetting> {
  let stored: string | undefined;
  try {
    const answer = await api.get<string>(path);
    if (typeof answer === "string") stored = answer;
  } catch {
    // Handled below.
  }
  const shown = qc.getQueryData<StoredSetting>(queryKey);
  const value = stored ?? shown?.current ?? defaultValue;
  return { loaded: shown?.loaded ?? value, current: shown?.unsaved ? shown.current : value, unsaved: shown?.unsaved };
}

// A string setting the backend stores. The setter changes the cached value at
// once and writes it 300 ms after the last change (at once when the component
// or the page goes away), after the writes of the setting before it, and again
// once the backend is back if it was not there to take it; the cache then
// holds what the backend holds, read again past any read that was on its way
// meanwhile.
function useUiSetting<T = string>({ queryKey, path, defaultValue, convert, fresh = false }: Options<T>): UiSetting<T> {
  const qc = useQueryClient();
  const query = useQuery({
    queryKey,
    enabled: !!path,
    retry: false,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
    refetchOnMount: fresh ? "always" : false,
    queryFn: ({ client }) => readSetting(client, queryKey, path!, defaultValue),
  });

  const keyText = JSON.stringify(queryKey);
  const write = useDebouncedCallback(
    (p: string, value: string) => {
      const key = JSON.parse(keyText) as QueryKey;
      // Once answered, a value no newer one replaced is no longer unsaved; the
      // read that follows shows what the backend holds, also after a failure.
      // A value the backend was not there to take stays unsaved: it is written
      // again once the backend is back.
      const answered = () => qc.setQueryData<StoredSetting>(key, (old) => (old?.current === value ? { ...old, unsaved: false } : old));
      writeInTurn(p, async (signal) => {
        const outcome = await writeOutcome(api.put(p, { value }, { keepalive: true, signal }), signal, "failed to store ui setting");
        if (outcome === UNREACHED) return outcome;
        answered();
        void qc.invalidateQueries({ queryKey: key, exact: true });
      });
    },
    SETTING_WRITE_DEBOUNCE_MS,
    "flush",
  );

  const setValue = useCallback(
    (value: string) => {
      if (!path) return;
      qc.setQueryData<StoredSetting>(JSON.parse(keyText), (old) => ({ loaded: old?.loaded ?? defaultValue, current: value, unsaved: true }));
      write(path, value);
    },
    [qc, keyText, path, defaultValue, write],
  );
  const conv = (raw: string) => (convert ? convert(raw) : (raw as unknown as T));
  return {
    value: conv(query.data?.current ?? defaultValue),
    initialValue: conv(query.data?.loaded ?? defaultValue),
    loaded: query.isSuccess && (!fresh || query.isFetchedAfterMount),
    setValue,
  };
}

export function useGlobalUiSetting(key: string, defaultValue: string, { fresh = false }: { fresh?: boolean } = {}): UiSetting<string> {
  return useUiSetting({ queryKey: queryKeys.globalUiSetting(key), path: `/api/ui-settings/global/${encode(key)}`, defaultValue, fresh });
}

export function useConnectionUiSetting<T = string>(
  connectionID: string | undefined,
  key: string,
  defaultValue: string,
  convert?: (raw: string) => T,
): UiSetting<T> {
  return useUiSetting<T>({
    queryKey: queryKeys.connectionUiSetting(connectionID, key),
    path: connectionID ? `/api/connections/${encode(connectionID)}/ui-settings/${encode(key)}` : undefined,
    defaultValue,
    convert,
  });
}
