import { useStore } from "jotai";
import { useCallback, useMemo } from "react";
import { asksBeforeClose, askInTurn, closeDecision } from "@/workspace/closeGuards";
import type { Tab } from "@/workspace/model";
import { activateTab, closeAllTabs, closeOtherTabs, closeTab, closeTabsToSide, type Edit } from "@/workspace/operations";
import { useRouteRegistry } from "@/workspace/routeRegistry";
import { useWorkspaceEdit, viewStateAtom } from "@/workspace/store";
import { findSlot, findTab } from "@/workspace/tree";

// Closes one tab, unless its page asks first (see closeGuards).
export function useCloseTab() {
  const edit = useWorkspaceEdit();
  const registry = useRouteRegistry();
  return useCallback(
    (slotId: string, tab: Tab) => {
      const decision = closeDecision(tab, registry.get(tab.route)?.askBeforeClose === true);
      if (decision === "close") edit(closeTab(slotId, tab.id));
      else if (decision === "bring-forward") edit(activateTab(slotId, tab.id));
    },
    [edit, registry],
  );
}

// Closes several tabs of an area at once: the tabs that would ask before
// closing alone stay open and ask, one after another; the others close.
export function useCloseTabs() {
  const edit = useWorkspaceEdit();
  const registry = useRouteRegistry();
  const store = useStore();
  return useMemo(() => {
    const tabsOf = (slotId: string) => {
      const root = store.get(viewStateAtom)?.tab_slots;
      return (root && findSlot(root, slotId)?.tabs) ?? [];
    };
    const bringForward = (tabId: string) => {
      const root = store.get(viewStateAtom)?.tab_slots;
      const hit = root && findTab(root, tabId);
      if (hit) edit(activateTab(hit.slot.id, tabId));
      return !!hit;
    };
    const closeSeveral = (closing: Tab[], close: (kept: ReadonlySet<string>) => Edit) => {
      const asking = closing.filter((t) => asksBeforeClose(t, registry.get(t.route)?.askBeforeClose === true)).map((t) => t.id);
      edit(close(new Set(asking)));
      askInTurn(asking, bringForward);
    };
    return {
      closeOthers: (slotId: string, tabId: string) =>
        closeSeveral(
          tabsOf(slotId).filter((t) => t.id !== tabId),
          (kept) => closeOtherTabs(slotId, tabId, kept),
        ),
      closeToSide: (slotId: string, tabId: string, side: "left" | "right") => {
        const tabs = tabsOf(slotId);
        const index = tabs.findIndex((t) => t.id === tabId);
        if (index < 0) return;
        closeSeveral(
          side === "left" ? tabs.slice(0, index) : tabs.slice(index + 1),
          (kept) => closeTabsToSide(slotId, tabId, side, kept),
        );
      },
      closeAll: (slotId: string) => closeSeveral(tabsOf(slotId), (kept) => closeAllTabs(slotId, kept)),
    };
  }, [edit, registry, store]);
}
