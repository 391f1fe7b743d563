import { useEffect, useRef, type RefObject } from "react";
import { debounce } from "@/lib/debounce";
import { setScrollPosition } from "./operations";
import { useWorkspaceEdit } from "./store";
import { useTabContext } from "./TabContext";

export const SCROLL_SAVE_DEBOUNCE_MS = 500;

// Keeps a tab page's scroll offsets in the tab: restored when the page shows,
// stored 500 ms after the last scroll, or as the page goes away.
export function useScrollPosition(ref: RefObject<HTMLElement | null>) {
  const ctx = useTabContext();
  const edit = useWorkspaceEdit();
  const initial = useRef(ctx.scroll_position);
  const { tabId, isOverlayPanelContext } = ctx;
  useEffect(() => {
    const el = ref.current;
    if (!el || isOverlayPanelContext) return;
    if (initial.current) {
      el.scrollTop = initial.current.top;
      el.scrollLeft = initial.current.left;
    }
    const store = debounce(() => edit(setScrollPosition(tabId, { top: el.scrollTop, left: el.scrollLeft })), SCROLL_SAVE_DEBOUNCE_MS, { writes: true });
    el.addEventListener("scroll", store, { passive: true });
    return () => {
      el.removeEventListener("scroll", store);
      store.flush();
    };
  }, [ref, edit, tabId, isOverlayPanelContext]);
}
