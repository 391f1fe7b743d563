import { functionalUpdate, type ColumnSizingInfoState, type ColumnSizingState, type Updater } from "@tanstack/react-table";
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from "react";
import { holdWrite, releaseWrite, type HeldWrite } from "@/lib/pendingWrites";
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
// A width the user sets is written should the page go away before that, even
// before the page has rendered it (a drag ending just before a reload).
export function useStoredColumnSizing(tableId: string, resizing: boolean) {
  const { params, setParams } = useTabParams();
  const stored = (params[tableStateKey(tableId)] as { columnSizing?: ColumnSizingState } | undefined)?.columnSizing ?? {};
  const [sizing, setSizing] = useState<ColumnSizingState>(() => stored);
  const storedText = JSON.stringify(stored);
  const write = (columnSizing: ColumnSizingState) => {
    setParams((old) => ({ ...old, [tableStateKey(tableId)]: { ...((old[tableStateKey(tableId)] as object) ?? {}), columnSizing } }));
  };
  const saveSoon = useDebouncedCallback(write, SIZING_SAVE_DELAY_MS, "flush");
  const [unsaved] = useState(() => new UnsavedSizing(stored, stored, write));
  useLayoutEffect(() => unsaved.update(stored, write));
  useEffect(() => () => unsaved.saved(), [unsaved]);
  useEffect(() => {
    if (resizing) return;
    // The save, if any, is held from here on.
    unsaved.saved();
    if (sameSizing(sizing, JSON.parse(storedText))) return;
    saveSoon(sizing);
    return () => saveSoon.cancel();
  }, [sizing, resizing, storedText, saveSoon, unsaved]);
  const change = useCallback((update: Updater<ColumnSizingState>) => setSizing(unsaved.set(update)), [unsaved]);
  return [sizing, change] as const;
}

// The widths as the user last set them, ahead of the render that shows them,
// and their write, made if the page goes away before they are saved.
class UnsavedSizing implements HeldWrite {
  constructor(
    private latest: ColumnSizingState,
    private stored: ColumnSizingState,
    private write: (sizing: ColumnSizingState) => void,
  ) {}
  update(stored: ColumnSizingState, write: (sizing: ColumnSizingState) => void) {
    this.stored = stored;
    this.write = write;
  }
  set(update: Updater<ColumnSizingState>): ColumnSizingState {
    this.latest = functionalUpdate(update, this.latest);
    holdWrite(this);
    return this.latest;
  }
  saved() {
    releaseWrite(this);
  }
  flush() {
    releaseWrite(this);
    if (!sameSizing(this.latest, this.stored)) this.write(this.latest);
  }
}

const NO_DRAG: ColumnSizingInfoState = { startOffset: null, startSize: null, deltaOffset: null, deltaPercentage: null, isResizingColumn: false, columnSizingStart: [] };

// The state of a column drag, for the table to keep. Each change applies at
// once, not at the next render: the table works out the widths it sets with
// it from that change, and they must reach the widths' write at once.
export function useColumnDrag() {
  const [drag] = useState(() => new Eager(NO_DRAG));
  const [state, setState] = useState(NO_DRAG);
  const change = useCallback((update: Updater<ColumnSizingInfoState>) => setState(drag.set(update)), [drag]);
  return [state, change] as const;
}

class Eager<T> {
  constructor(private value: T) {}
  set(update: Updater<T>): T {
    this.value = functionalUpdate(update, this.value);
    return this.value;
  }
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
