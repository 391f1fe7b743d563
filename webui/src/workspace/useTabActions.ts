import { useCallback } from "react";
import type { OpenTabRequest, Params } from "./model";
import { navigateChildRoute, openOverlayPanel, openTab, setChildRouteParams, setTabLabel, type OpenOverlayRequest } from "./operations";
import { useWorkspaceEdit } from "./store";
import { useTabContext } from "./TabContext";

// What a page may do with its own tab.
export function useTabActions() {
  const ctx = useTabContext();
  const edit = useWorkspaceEdit();
  const { tabId, isOverlayPanelContext, slotId } = ctx;
  return {
    navigate: useCallback(
      (route: string, params?: Params) => edit(navigateChildRoute(tabId, route, params, isOverlayPanelContext)),
      [edit, tabId, isOverlayPanelContext],
    ),
    setParams: useCallback(
      (update: Params | ((old: Params) => Params)) => edit(setChildRouteParams(tabId, update, isOverlayPanelContext)),
      [edit, tabId, isOverlayPanelContext],
    ),
    setLabel: useCallback(
      (label: string | undefined, fallback?: string) => {
        if (isOverlayPanelContext) return;
        edit(setTabLabel(tabId, label || fallback || "..."));
      },
      [edit, tabId, isOverlayPanelContext],
    ),
    openTab: useCallback(
      (req: OpenTabRequest) => edit(openTab({ slotId, triggeredFromTabId: tabId, ...req })),
      [edit, slotId, tabId],
    ),
    openOverlay: useCallback((req: OpenOverlayRequest) => edit(openOverlayPanel(tabId, req)), [edit, tabId]),
  };
}
