import { atom, useStore } from "jotai";
import { useCallback } from "react";
import { currentConnectionIDAtom } from "@/state/atoms";
import { abortActivitiesOfTab } from "./api";
import type { ConnectionViewState } from "./model";
import { applyEdit, type Edit } from "./edit";

export const viewStateAtom = atom<ConnectionViewState | undefined>(undefined);
export const visibleConnectionIDAtom = atom<string | undefined>(undefined);
export const workspaceLoadingAtom = atom(false);
// Tabs of the current connection with an activity still running (kept outside
// the saved workspace; the tab shows animated dots).
export const runningActivityTabsAtom = atom<ReadonlySet<string>>(new Set<string>());

// Applies one workspace operation to the shown workspace; only while a connection
// is current and its workspace is shown.
export function useWorkspaceEdit() {
  const store = useStore();
  return useCallback(
    (edit: Edit) => {
      const connectionID = store.get(currentConnectionIDAtom);
      const vs = store.get(viewStateAtom);
      if (!connectionID || !vs || vs.connection_id !== connectionID) return;
      const result = applyEdit(vs, edit);
      store.set(viewStateAtom, result.state);
      for (const tabId of result.abortTabIds) void abortActivitiesOfTab(connectionID, tabId);
    },
    [store],
  );
}
