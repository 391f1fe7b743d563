import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo } from "react";
import { api } from "./api";
import { encode } from "./apiClient";
import { queryKeys } from "./queryKeys";
import { debounce } from "@/lib/debounce";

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
}

interface StoredSetting {
  // What the backend held when the setting was read.
  loaded: string;
  current: string;
}

// A string setting the backend stores. The read is done once (a failure, 404
// included, yields the default); the setter changes the cached value at once and
// writes it 300 ms after the last change.
function useUiSetting<T = string>({ queryKey, path, defaultValue, convert }: Options<T>): UiSetting<T> {
  const qc = useQueryClient();
  const query = useQuery({
    queryKey,
    enabled: !!path,
    retry: false,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
    refetchOnMount: false,
    queryFn: async (): Promise<StoredSetting> => {
      let value = defaultValue;
      try {
        const stored = await api.get<string>(path!);
        if (typeof stored === "string") value = stored;
      } catch {
        // The default stands in for a setting that cannot be read.
      }
      return { loaded: value, current: value };
    },
  });

  const write = useMemo(
    () =>
      debounce((p: string, value: string) => {
        api.put(p, { value }).catch((e) => console.error("failed to store ui setting", e));
      }, SETTING_WRITE_DEBOUNCE_MS),
    [],
  );
  useEffect(() => () => write.flush(), [write]);

  const keyText = JSON.stringify(queryKey);
  const setValue = useCallback(
    (value: string) => {
      if (!path) return;
      qc.setQueryData<StoredSetting>(JSON.parse(keyText), (old) => ({ loaded: old?.loaded ?? defaultValue, current: value }));
      write(path, value);
    },
    [qc, keyText, path, defaultValue, write],
  );
  const conv = (raw: string) => (convert ? convert(raw) : (raw as unknown as T));
  return {
    value: conv(query.data?.current ?? defaultValue),
    initialValue: conv(query.data?.loaded ?? defaultValue),
    loaded: query.isSuccess,
    setValue,
  };
}

export function useGlobalUiSetting(key: string, defaultValue: string): UiSetting<string> {
  return useUiSetting({ queryKey: queryKeys.globalUiSetting(key), path: `/api/ui-settings/global/${encode(key)}`, defaultValue });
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
