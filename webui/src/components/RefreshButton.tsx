import * as Popover from "@radix-ui/react-popover";
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useTabParams } from "@/workspace/useTabParams";
import { IconChevronDown, IconRefresh } from "./icons";
import { ShortcutBadge } from "./ShortcutBadge";
import { Button, Tooltip, cn } from "./ui";

export interface RefreshableQuery {
  refetch: () => Promise<unknown>;
  isFetching: boolean;
}

export const REFRESH_PERIODS = [1, 2, 3, 5, 10, 30, 60];
export const MIN_SPIN_MS = 300;
const TICK_DELAY_MS = 50;

// The chosen mode: "manual" or a listed period in seconds; anything else is the default.
export function refreshMode(stored: unknown, defaultMode: string, periods: number[]): string {
  const text = typeof stored === "string" ? stored : undefined;
  if (text === "manual" || (text !== undefined && periods.includes(Number(text)))) return text;
  return defaultMode;
}

// Refreshes a set of queries by hand or every chosen period. The mode lives in the
// tab's params as `refreshTime`.
export function RefreshButton({
  queries,
  defaultMode = "manual",
  exclude = [],
  hotkey = false,
}: {
  queries: RefreshableQuery[];
  defaultMode?: string;
  exclude?: number[];
  hotkey?: boolean;
}) {
  const { params, setParams } = useTabParams();
  const periods = REFRESH_PERIODS.filter((p) => !exclude.includes(p));
  const mode = refreshMode(params.refreshTime, defaultMode, periods);
  const fetching = queries.some((q) => q.isFetching);
  const spinning = useMinimumSpin(fetching);

  useEffect(() => {
    if (params.refreshTime !== undefined && params.refreshTime !== mode) setParams((old) => ({ ...old, refreshTime: mode }));
  }, [params.refreshTime, mode, setParams]);

  const refreshAll = () => {
    if (queries.some((q) => q.isFetching)) return;
    for (const q of queries) void q.refetch();
  };
  const tickRefresh = useEffectEvent(refreshAll);
  useEffect(() => {
    if (mode === "manual") return;
    let pending: ReturnType<typeof setTimeout> | undefined;
    const tick = setInterval(() => {
      pending = setTimeout(() => tickRefresh(), TICK_DELAY_MS);
    }, Number(mode) * 1000);
    return () => {
      clearInterval(tick);
      clearTimeout(pending);
    };
  }, [mode]);

  const choose = (m: string) => setParams((old) => ({ ...old, refreshTime: m }));
  const tooltip = mode === "manual" ? (hotkey ? <ShortcutBadge label="Refresh" hotkey="Meta+r" /> : "Refresh") : `Auto Refresh: ${mode}s`;
  return (
    <div className="flex items-center rounded-md border border-border" data-testid="refresh-button">
      {hotkey && <HotkeyBinding hotkey="Meta+r" description="Refresh" onPress={() => !fetching && refreshAll()} />}
      <Tooltip content={tooltip}>
        <Button size="sm" variant="ghost" aria-label="Refresh" disabled={queries.length === 0} onClick={() => refreshAll()} className="rounded-r-none">
          <IconRefresh className={cn(spinning && "animate-spin")} />
          {mode !== "manual" && <span className="tabular-nums">{mode}s</span>}
        </Button>
      </Tooltip>
      <ModeMenu mode={mode} periods={periods} onChoose={choose} />
    </div>
  );
}

function ModeMenu({ mode, periods, onChoose }: { mode: string; periods: number[]; onChoose: (m: string) => void }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const entries = [{ value: "manual", label: "Manual" }, ...periods.map((p) => ({ value: String(p), label: `${p}s` }))];
  const shown = entries.filter((e) => e.label.toLowerCase().includes(text.trim().toLowerCase()));
  return (
    <Popover.Root open={open} onOpenChange={(o) => { setOpen(o); if (!o) setText(""); }}>
      <Popover.Trigger asChild>
        <Button size="sm" variant="ghost" aria-label="Refresh Mode" className="rounded-l-none border-l border-border px-1">
          <IconChevronDown />
        </Button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="end" sideOffset={4} className="z-50 w-40 rounded-md border border-border bg-panel p-1 shadow-lg">
          <div className="px-2 py-1 text-xs font-medium text-muted">Refresh Mode</div>
          <input
            autoFocus
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder="Search..."
            className="mb-1 h-7 w-full rounded border border-border bg-bg px-2 text-xs outline-none"
          />
          <div role="listbox" aria-label="Refresh Mode">
            {shown.length === 0 && <div className="px-2 py-1.5 text-xs text-muted">No entry found.</div>}
            {shown.map((e) => (
              <button
                key={e.value}
                type="button"
                role="option"
                aria-selected={e.value === mode}
                onClick={() => {
                  onChoose(e.value);
                  setOpen(false);
                }}
                className={cn("flex w-full rounded px-2 py-1 text-left text-xs hover:bg-raised", e.value === mode && "font-semibold text-accent")}
              >
                {e.label}
              </button>
            ))}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

// True while `busy`, and for at least 300 ms once it started (not on first render).
function useMinimumSpin(busy: boolean): boolean {
  const [spin, setSpin] = useState(false);
  const since = useRef(0);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      if (busy) return;
    }
    if (busy) {
      since.current = performance.now();
      // The spin follows an outside state; the hold time needs the start moment.
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setSpin(true);
      return;
    }
    const left = MIN_SPIN_MS - (performance.now() - since.current);
    const t = setTimeout(() => setSpin(false), Math.max(0, left));
    return () => clearTimeout(t);
  }, [busy]);
  return spin;
}
