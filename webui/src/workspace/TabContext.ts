import { createContext, useContext } from "react";
import type { OverlayPanel, Params, TabChildRoute } from "./model";

export interface TabContextValue {
  tabId: string;
  route: string;
  routeInstanceId: string;
  connectionID: string;
  params: Params;
  slotId: string;
  slotFocused: boolean;
  activeChildRoute: TabChildRoute;
  scroll_position?: { top: number; left: number };
  overlayPanel?: {
    route: string;
    label: string;
    size: number;
    routeInstanceId: string;
    panelMode: OverlayPanel["panel_mode"];
    isMaximized: boolean;
    params: Params;
    activeChildRoute: TabChildRoute;
  };
  isOverlayPanelContext: boolean;
}

export const TabContext = createContext<TabContextValue | undefined>(undefined);

export function useTabContext(): TabContextValue {
  const ctx = useContext(TabContext);
  if (!ctx) throw new Error("useTabContext outside of a tab");
  return ctx;
}
