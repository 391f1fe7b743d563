import { newId } from "@/lib/uuid";

// Params are saved as JSON through the API's reader and writer, which keep
// integers beyond 2^53 as bigints.
export type ParamValue = string | number | bigint | boolean | null | ParamValue[] | { [key: string]: ParamValue };
export type Params = Record<string, ParamValue>;

export interface TabChildRoute {
  route: string;
  route_instance_id?: string;
  params?: Params;
}

export type PanelMode = "horizontal" | "vertical";

export interface OverlayPanel {
  route: string;
  route_instance_id: string;
  label: string;
  size: number;
  panel_mode: PanelMode;
  is_maximized: boolean;
  params: Params;
  active_child_route: TabChildRoute;
}

export interface Tab {
  id: string;
  active: boolean;
  route: string;
  route_instance_id: string;
  label: string;
  params: Params;
  active_child_route: TabChildRoute;
  scroll_position?: { top: number; left: number };
  temporary_open: boolean;
  child_route_params_history?: Record<string, Params>;
  overlay_panel?: OverlayPanel;
}

export type Direction = "horizontal" | "vertical";

export interface TabSlot {
  id: string;
  focused: boolean;
  panel_size?: number;
  direction?: Direction;
  left_or_top?: TabSlot;
  right_or_bottom?: TabSlot;
  tabs?: Tab[];
  tab_history?: unknown;
}

export interface ConnectionViewState {
  connection_id: string;
  tab_slots: TabSlot;
}

export type SplitLocation = "top" | "bottom" | "left" | "right";

export interface OpenTabRequest {
  route: string;
  routeInstanceId?: string;
  label: string;
  params?: Params;
  activeChildRoute: TabChildRoute;
  nonTemporaryOpen?: boolean;
  splitLocation?: SplitLocation;
  slotId?: string;
  existingMatcher?: (tab: Tab) => boolean;
  triggeredFromTabId?: string;
  focus?: boolean;
  forceChildRouteChange?: boolean;
}

export const MIN_PANEL_SIZE = 12;
export const NEW_OVERLAY_SIZE = 45;

export function defaultViewState(connectionID: string): ConnectionViewState {
  return {
    connection_id: connectionID,
    tab_slots: {
      id: newId(),
      focused: true,
      tabs: [
        {
          id: newId(),
          active: true,
          route: "dashboard",
          route_instance_id: "",
          label: "Dashboard",
          params: {},
          active_child_route: { route: "overview" },
          temporary_open: true,
        },
      ],
    },
  };
}

export function isLeaf(slot: TabSlot): boolean {
  return !slot.left_or_top && !slot.right_or_bottom;
}

export function isEmptyWorkspace(vs: ConnectionViewState): boolean {
  return isLeaf(vs.tab_slots) && (vs.tab_slots.tabs ?? []).length === 0;
}

export function shownPanelSize(size: number | undefined): number | undefined {
  if (size === undefined) return undefined;
  return Math.max(MIN_PANEL_SIZE, size);
}
