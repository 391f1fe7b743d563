import type { ColumnSizingState } from "@tanstack/react-table";
import { useEffect, useLayoutEffect, useState, type RefObject } from "react";
import { useDebouncedCallback } from "@/lib/useDebounced";
import { useTabParams } from "@/workspace/useTabParams";

export const SIZING_SAVE_DELAY_MS = 500;
export const REVEAL_DELAY_MS = 20;

export const tableStateKey = (tableId: string) => `table_state_${tableId}`;
export const scrollOffsetKey = (tableId: string) => `table_${tableId}_scroll_offset`;

const sameSizing = (a: ColumnSizingState, b: ColumnSizingState) => {
  const ka = Object.keys(a);
  return ka.length === Object.keys(b).length && ka.every((k) => a[k] === b[k]);
};

// Column widths kept in the tab's params: read when the table is first shown,
// written 500 ms after the last change once no resize runs, and only when changed;
// a write still pending when the table goes away (its tab hidden) is made then.
export function useStoredColumnSizing(tableId: string, resizing: boolean) {
  const { params, setParams } = useTabParams();
  const stored = (params[tableStateKey(tableId)] as { columnSizing?: ColumnSizingState } | undefined)?.columnSizing ?? {};
  const [sizing, setSizing] = useState<ColumnSizingState>(() => stored);
  const storedText = JSON.stringify(stored);
  const saveSoon = useDebouncedCallback((columnSizing: ColumnSizingState) => {
    setParams((old) => ({ ...old, [tableStateKey(tableId)]: { ...((old[tableStateKey(tableId)] as object) ?? {}), columnSizing } }));
  }, SIZING_SAVE_DELAY_MS, "flush");
  useEffect(() => {
    if (resizing || sameSizing(sizing, JSON.parse(storedText))) return;
    saveSoon(sizing);
    return () => saveSoon.cancel();
  }, [sizing, resizing, storedText, saveSoon]);
  return [sizing, setSizing] as const;
}

// The vertical scroll offset kept in the tab's params. A table shown with a stored
// offset stays invisible until it has scrolled there.
export function useStoredScrollOffset(tableId: string, scroller: RefObject<HTMLElement | null>) {
  const { params, setParams } = useTabParams();
  const key = scrollOffsetKey(tableId);
  const [initial] = useState(() => (typeof params[key] === "number" ? (params[key] as number) : 0));
  const [visible, setVisible] = useState(initial <= 0);

  useLayoutEffect(() => {
    const el = scroller.current;
    const offset = initial;
    if (!el || !offset || offset <= 0) return;
    let reveal: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      el.scrollTop = offset;
      reveal = setTimeout(() => setVisible(true), REVEAL_DELAY_MS);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(reveal);
    };
  }, [scroller, initial]);

  const onScroll = (offset: number) => {
    setParams((old) => {
      if (old[key] === offset || (old[key] === undefined && offset === 0)) return old;
      return { ...old, [key]: offset };
    });
  };
  return { visible, onScroll };
}
