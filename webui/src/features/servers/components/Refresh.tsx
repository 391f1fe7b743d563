import type { UseQueryResult } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { Button, Spinner, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/features/hotkeys/HotkeyBinding";
import { useTabContext } from "@/features/workspace/TabContext";
import { useTabActions } from "@/features/workspace/useTabActions";

const PERIODS = ["1", "2", "3", "5", "10", "30", "60"];

// The refresh control of a page: a button and the mode, kept in the tab's child
// route params as `refreshTime` ("manual" or seconds).
export function Refresh({ queries, defaultMode, hotkey }: { queries: UseQueryResult[]; defaultMode: string; hotkey?: boolean }) {
  const ctx = useTabContext();
  const { setParams } = useTabActions();
  const stored = ctx.activeChildRoute.params?.refreshTime;
  const mode = typeof stored === "string" && (stored === "manual" || PERIODS.includes(stored)) ? stored : defaultMode;
  const fetching = queries.some((q) => q.isFetching);
  const latest = useRef(queries);
  useEffect(() => {
    latest.current = queries;
  });
  const refresh = () => {
    const qs = latest.current;
    if (!qs.some((q) => q.isFetching)) for (const q of qs) void q.refetch();
  };
  useEffect(() => {
    if (mode === "manual") return;
    const tick = () => {
      const qs = latest.current;
      if (!qs.some((q) => q.isFetching)) for (const q of qs) void q.refetch();
    };
    const t = setInterval(() => setTimeout(tick, 50), Number(mode) * 1000);
    return () => clearInterval(t);
  }, [mode]);
  return (
    <div className="flex items-center gap-1">
      {hotkey && <HotkeyBinding hotkey="Meta+r" description="Refresh" onPress={() => refresh()} />}
      <Tooltip content={mode === "manual" ? "Refresh" : `Auto Refresh: ${mode}s`}>
        <Button size="sm" aria-label="Refresh" disabled={queries.length === 0} onClick={() => refresh()}>
          {fetching ? <Spinner size={12} /> : "↻"}
        </Button>
      </Tooltip>
      <select
        aria-label="Refresh Mode"
        className="h-7 rounded-md border border-border bg-bg px-1 text-xs"
        value={mode}
        onChange={(e) => setParams((p) => ({ ...p, refreshTime: e.target.value }))}
      >
        <option value="manual">Manual</option>
        {PERIODS.map((p) => (
          <option key={p} value={p}>
            {p}s
          </option>
        ))}
      </select>
    </div>
  );
}
