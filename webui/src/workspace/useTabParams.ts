import { useCallback, useContext } from "react";
import type { Params } from "./model";
import { setChildRouteParams } from "./operations";
import { useWorkspaceEdit } from "./store";
import { TabContext } from "./TabContext";

// The params of the tab's active child route, where pages keep their working
// state. Outside a tab there are none and writes go nowhere.
export function useTabParams(): { params: Params; setParams: (update: (old: Params) => Params) => void } {
  const ctx = useContext(TabContext);
  const edit = useWorkspaceEdit();
  const tabId = ctx?.tabId;
  const inOverlay = ctx?.isOverlayPanelContext ?? false;
  const setParams = useCallback(
    (update: (old: Params) => Params) => {
      if (tabId) edit(setChildRouteParams(tabId, update, inOverlay));
    },
    [edit, tabId, inOverlay],
  );
  return { params: ctx?.activeChildRoute.params ?? {}, setParams };
}
