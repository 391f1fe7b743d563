import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef } from "react";
import { apiClient, encode } from "@/api/apiClient";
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
    queryFn: async () => {
      try {
        const res = await (await apiClient()).get<string>(path!);
        return typeof res.data === "string" ? res.data : defaultValue;
      } catch {
        return defaultValue;
      }
    },
  });
  const initial = useRef<string | undefined>(undefined);
  if (initial.current === undefined && query.isSuccess) initial.current = query.data;

  const pathRef = useRef(path);
  pathRef.current = path;
  const write = useMemo(
    () =>
      debounce((p: string, value: string) => {
        apiClient()
          .then((c) => c.put(p, { value }))
          .catch((e) => console.error("failed to store ui setting", e));
      }, SETTING_WRITE_DEBOUNCE_MS),
    [],
  );
  useEffect(() => () => write.flush(), [write]);

  const keyText = JSON.stringify(queryKey);
  const setValue = useCallback(
    (value: string) => {
      if (!pathRef.current) return;
      qc.setQueryData(JSON.parse(keyText), value);
      write(pathRef.current, value);
    },
    [qc, keyText, write],
  );
  const conv = (raw: string) => (convert ? convert(raw) : (raw as unknown as T));
  const raw = query.data ?? defaultValue;
  return {
    value: conv(raw),
    initialValue: conv(initial.current ?? defaultValue),
    loaded: query.isSuccess,
    setValue,
  };
}

export function useGlobalUiSetting(key: string, defaultValue: string): UiSetting<string> {
  return useUiSetting({ queryKey: ["ui-setting", key], path: `/api/ui-settings/global/${encode(key)}`, defaultValue });
}

export function useConnectionUiSetting<T = string>(
  connectionID: string | undefined,
  key: string,
  defaultValue: string,
  convert?: (raw: string) => T,
): UiSetting<T> {
  return useUiSetting<T>({
    queryKey: ["connections", connectionID, "ui-settings", key],
    path: connectionID ? `/api/connections/${encode(connectionID)}/ui-settings/${encode(key)}` : undefined,
    defaultValue,
    convert,
  });
}
