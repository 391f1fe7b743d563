import { newId } from "@/lib/uuid";
import {
  defaultViewState,
  isLeaf,
  NEW_OVERLAY_SIZE,
  type OpenTabRequest,
  type OverlayPanel,
  type Params,
  type SplitLocation,
  type Tab,
  type TabChildRoute,
  type TabSlot,
} from "./model";
import type { Edit } from "./edit";
import { activeTab, findFocusedSlot, findParent, findSlot, findTab, firstLeaf, focusSlot } from "./tree";

export { applyEdit, type Edit, type EditResult, type Effects } from "./edit";

function warn(msg: string) {
  console.warn(msg);
}

function targetSlot(root: TabSlot, slotId: string | undefined): TabSlot | undefined {
  return slotId ? findSlot(root, slotId) : findFocusedSlot(root);
}

function activate(slot: TabSlot, tabId: string) {
  for (const t of slot.tabs ?? []) t.active = t.id === tabId;
}

function tabFromRequest(req: OpenTabRequest, permanent: boolean, active: boolean): Tab {
  return {
    id: newId(),
    active,
    route: req.route,
    route_instance_id: req.routeInstanceId ?? "",
    label: req.label,
    params: req.params ?? {},
    active_child_route: structuredClone(req.activeChildRoute),
    temporary_open: !permanent,
  };
}

// Turns the leaf `slot` into an inner area: the new tab alone on the `location`
// side (focused), the former tabs on the other.
function splitSlot(root: TabSlot, slot: TabSlot, location: SplitLocation, tab: Tab) {
  const former: TabSlot = { id: newId(), focused: false, tabs: slot.tabs ?? [] };
  const added: TabSlot = { id: newId(), focused: false, tabs: [tab] };
  const addedFirst = location === "left" || location === "top";
  slot.left_or_top = addedFirst ? added : former;
  slot.right_or_bottom = addedFirst ? former : added;
  slot.direction = location === "top" || location === "bottom" ? "vertical" : "horizontal";
  delete slot.tabs;
  focusSlot(root, added.id);
}

export const openTab =
  (req: OpenTabRequest): Edit =>
  (vs, fx) => {
    const root = vs.tab_slots;
    const focus = req.focus ?? true;
    const makePermanent = focus ? !!req.nonTemporaryOpen : true;
    const slot = targetSlot(root, req.slotId);
    if (!slot) return warn("slot not found!");

    if (req.splitLocation) {
      splitSlot(root, slot, req.splitLocation, tabFromRequest(req, true, true));
      return;
    }
    if (!isLeaf(slot)) return warn("slot is not a leaf!");
    const tabs = (slot.tabs ??= []);
    const instance = req.routeInstanceId ?? "";
    let tab = tabs.find((t) =>
      t.route === req.route && (req.existingMatcher ? req.existingMatcher(t) : t.route_instance_id === instance),
    );
    if (tab) {
      if (makePermanent) tab.temporary_open = false;
      if (req.forceChildRouteChange) tab.active_child_route = structuredClone(req.activeChildRoute);
    } else {
      tab = tabFromRequest(req, makePermanent, false);
      const previewIndex = tab.temporary_open ? tabs.findIndex((t) => t.temporary_open) : -1;
      const replacePreview = () => {
        const old = tabs[previewIndex];
        fx.abortTabIds.push(old.id);
        tab!.active = old.active;
        tabs[previewIndex] = tab!;
      };
      const triggerIndex = req.triggeredFromTabId ? tabs.findIndex((t) => t.id === req.triggeredFromTabId) : -1;
      if (triggerIndex >= 0) {
        tabs[triggerIndex].temporary_open = false;
        const preview = tab.temporary_open ? tabs.findIndex((t) => t.temporary_open) : -1;
        if (preview >= 0) {
          const old = tabs[preview];
          fx.abortTabIds.push(old.id);
          tab.active = old.active;
          tabs[preview] = tab;
        } else {
          tabs.splice(triggerIndex + 1, 0, tab);
        }
      } else if (previewIndex >= 0) {
        replacePreview();
      } else {
        tabs.push(tab);
      }
    }
    if (focus || tabs.length === 1 || !tabs.some((t) => t.active)) activate(slot, tab.id);
    if (focus) focusSlot(root, slot.id);
  };

// Removes an empty non-root area: its sibling takes the parent's place.
function collapse(root: TabSlot, slot: TabSlot) {
  const parent = findParent(root, slot.id);
  if (!parent) return;
  const sibling = parent.left_or_top === slot ? parent.right_or_bottom! : parent.left_or_top!;
  delete parent.left_or_top;
  delete parent.right_or_bottom;
  delete parent.direction;
  if (isLeaf(sibling)) {
    parent.tabs = sibling.tabs ?? [];
  } else {
    parent.direction = sibling.direction;
    parent.left_or_top = sibling.left_or_top;
    parent.right_or_bottom = sibling.right_or_bottom;
  }
  if (parent.tabs && parent.tabs.length > 0) {
    const first = parent.tabs.findIndex((t) => t.active);
    parent.tabs.forEach((t, i) => (t.active = first < 0 ? i === 0 : i === first));
  }
  // Keyboard bindings belong to leaf areas, so the focus goes to a leaf.
  focusSlot(root, firstLeaf(parent).id);
}

export const closeTab =
  (slotId: string, tabId: string): Edit =>
  (vs, fx) => {
    const root = vs.tab_slots;
    const slot = findSlot(root, slotId);
    if (!slot?.tabs) return warn("slot not found!");
    const index = slot.tabs.findIndex((t) => t.id === tabId);
    if (index < 0) return warn("tab not found!");
    const tab = slot.tabs[index];
    if (tab.active && slot.tabs.length > 1) activate(slot, slot.tabs[index === 0 ? 1 : index - 1].id);
    slot.tabs.splice(index, 1);
    if (slot.tabs.length === 0 && slot !== root) collapse(root, slot);
    fx.abortTabIds.push(tab.id);
  };

// The closes of several tabs below leave open the tabs in `kept` (forms that
// ask before they close, asked one after another by the caller).
const NONE: ReadonlySet<string> = new Set();

export const closeAllTabs =
  (slotId: string, kept: ReadonlySet<string> = NONE): Edit =>
  (vs, fx) => {
    const root = vs.tab_slots;
    const slot = findSlot(root, slotId);
    if (!slot?.tabs) return warn("slot not found!");
    for (const t of slot.tabs) if (!kept.has(t.id)) fx.abortTabIds.push(t.id);
    slot.tabs = slot.tabs.filter((t) => kept.has(t.id));
    if (slot.tabs.length === 0 && slot !== root) collapse(root, slot);
    else if (slot.tabs.length > 0 && !slot.tabs.some((t) => t.active)) activate(slot, slot.tabs[0].id);
  };

export const closeOtherTabs =
  (slotId: string, tabId: string, kept: ReadonlySet<string> = NONE): Edit =>
  (vs) => {
    const slot = findSlot(vs.tab_slots, slotId);
    if (!slot?.tabs) return warn("slot not found!");
    if (!slot.tabs.some((t) => t.id === tabId)) return warn("tab not found!");
    slot.tabs = slot.tabs.filter((t) => t.id === tabId || kept.has(t.id));
    activate(slot, tabId);
    focusSlot(vs.tab_slots, slot.id);
  };

export const closeTabsToSide =
  (slotId: string, tabId: string, side: "left" | "right", kept: ReadonlySet<string> = NONE): Edit =>
  (vs) => {
    const slot = findSlot(vs.tab_slots, slotId);
    if (!slot?.tabs) return warn("slot not found!");
    const index = slot.tabs.findIndex((t) => t.id === tabId);
    if (index < 0) return warn("tab not found!");
    slot.tabs = slot.tabs.filter((t, i) => (side === "left" ? i >= index : i <= index) || kept.has(t.id));
    if (!slot.tabs.some((t) => t.active)) activate(slot, tabId);
    focusSlot(vs.tab_slots, slot.id);
  };

// Closes every tab the predicate accepts (after a deletion), area by area.
export const closeTabsWhere =
  (pred: (tab: Tab) => boolean): Edit =>
  (vs, fx) => {
    for (;;) {
      let hit: { slot: TabSlot; tab: Tab } | undefined;
      const stack = [vs.tab_slots];
      while (!hit && stack.length) {
        const s = stack.pop()!;
        const t = s.tabs?.find(pred);
        if (t) hit = { slot: s, tab: t };
        if (s.right_or_bottom) stack.push(s.right_or_bottom);
        if (s.left_or_top) stack.push(s.left_or_top);
      }
      if (!hit) return;
      closeTab(hit.slot.id, hit.tab.id)(vs, fx);
    }
  };

export const activateTab =
  (slotId: string, tabId: string): Edit =>
  (vs) => {
    const slot = findSlot(vs.tab_slots, slotId);
    if (!slot?.tabs) return warn("slot not found!");
    if (!slot.tabs.some((t) => t.id === tabId)) return warn("tab not found!");
    activate(slot, tabId);
  };

export const makeTabPermanent =
  (tabId: string): Edit =>
  (vs) => {
    const hit = findTab(vs.tab_slots, tabId);
    if (!hit) return warn("tab not found!");
    hit.tab.temporary_open = false;
  };

export const reorderTab =
  (slotId: string, from: number, to: number): Edit =>
  (vs) => {
    const slot = findSlot(vs.tab_slots, slotId);
    if (!slot?.tabs) return warn("slot not found!");
    if (from < 0 || from >= slot.tabs.length || to < 0 || to >= slot.tabs.length) return;
    const [tab] = slot.tabs.splice(from, 1);
    slot.tabs.splice(to, 0, tab);
  };

export const splitActiveTab =
  (slotId: string | undefined, location: SplitLocation): Edit =>
  (vs) => {
    const root = vs.tab_slots;
    const slot = targetSlot(root, slotId);
    if (!slot?.tabs) return warn("slot not found!");
    const tab = activeTab(slot);
    if (!tab) return warn("no active tab!");
    const copy: Tab = {
      id: newId(),
      active: true,
      route: tab.route,
      route_instance_id: tab.route_instance_id,
      label: tab.label,
      params: structuredClone(tab.params),
      active_child_route: structuredClone(tab.active_child_route),
      temporary_open: false,
    };
    if (tab.child_route_params_history) copy.child_route_params_history = structuredClone(tab.child_route_params_history);
    splitSlot(root, slot, location, copy);
  };

export const focusArea =
  (slotId: string): Edit =>
  (vs) => {
    if (!findSlot(vs.tab_slots, slotId)) return warn("slot not found!");
    focusSlot(vs.tab_slots, slotId);
  };

export const moveFocus =
  (direction: SplitLocation): Edit =>
  (vs) => {
    const root = vs.tab_slots;
    const from = findFocusedSlot(root);
    if (!from) return;
    const towardsFirst = direction === "left" || direction === "top";
    const orientation = direction === "left" || direction === "right" ? "horizontal" : "vertical";
    let target: TabSlot | undefined;
    if (isLeaf(from)) {
      const parent = findParent(root, from.id);
      if (!parent || parent.direction !== orientation) return;
      if (towardsFirst && parent.right_or_bottom === from) target = parent.left_or_top;
      if (!towardsFirst && parent.left_or_top === from) target = parent.right_or_bottom;
    } else {
      target = towardsFirst ? from.left_or_top : from.right_or_bottom;
    }
    while (target && !isLeaf(target)) target = towardsFirst ? target.left_or_top : target.right_or_bottom;
    if (target) focusSlot(root, target.id);
  };

export const cycleTab =
  (step: 1 | -1): Edit =>
  (vs) => {
    const slot = findFocusedSlot(vs.tab_slots);
    const tabs = slot?.tabs;
    if (!slot || !tabs || tabs.length < 2) return;
    const index = tabs.findIndex((t) => t.active);
    activate(slot, tabs[(index + step + tabs.length) % tabs.length].id);
  };

export const setTabLabel =
  (tabId: string, label: string): Edit =>
  (vs) => {
    const hit = findTab(vs.tab_slots, tabId);
    if (!hit) return warn("tab not found!");
    hit.tab.label = label;
  };

export const navigateChildRoute =
  (tabId: string, route: string, params: Params | undefined, inOverlay: boolean): Edit =>
  (vs) => {
    const hit = findTab(vs.tab_slots, tabId);
    if (!hit) return warn("tab not found!");
    const tab = hit.tab;
    if (inOverlay) {
      if (!tab.overlay_panel) return warn("overlay panel not found!");
      tab.overlay_panel.active_child_route = { route, params: params ?? {} };
      return;
    }
    const current = tab.active_child_route;
    const history = (tab.child_route_params_history ??= {});
    history[current.route] = current.params ?? {};
    tab.active_child_route = { route, params: history[route] ?? params ?? {} };
    delete tab.overlay_panel;
  };

export const setChildRouteParams =
  (tabId: string, update: Params | ((old: Params) => Params), inOverlay: boolean): Edit =>
  (vs) => {
    const hit = findTab(vs.tab_slots, tabId);
    if (!hit) return warn("tab not found!");
    const child: TabChildRoute | undefined = inOverlay
      ? hit.tab.overlay_panel?.active_child_route
      : hit.tab.active_child_route;
    if (!child) return warn("overlay panel not found!");
    child.params = typeof update === "function" ? update(child.params ?? {}) : update;
  };

export interface OpenOverlayRequest {
  route: string;
  routeInstanceId?: string;
  label: string;
  params?: Params;
  activeChildRoute: TabChildRoute;
  altShift?: boolean;
}

export const openOverlayPanel =
  (tabId: string, req: OpenOverlayRequest): Edit =>
  (vs) => {
    const hit = findTab(vs.tab_slots, tabId);
    if (!hit) return warn("tab not found!");
    hit.tab.overlay_panel = {
      route: req.route,
      route_instance_id: req.routeInstanceId ?? "",
      label: req.label,
      size: hit.tab.overlay_panel?.size ?? NEW_OVERLAY_SIZE,
      panel_mode: req.altShift ? "vertical" : "horizontal",
      is_maximized: false,
      params: req.params ?? {},
      active_child_route: structuredClone(req.activeChildRoute),
    };
  };

export const updateOverlayPanel =
  (tabId: string, patch: Partial<Pick<OverlayPanel, "size" | "panel_mode" | "is_maximized">>): Edit =>
  (vs) => {
    const panel = findTab(vs.tab_slots, tabId)?.tab.overlay_panel;
    if (!panel) return warn("overlay panel not found!");
    Object.assign(panel, patch);
  };

export const closeOverlayPanel =
  (tabId: string): Edit =>
  (vs) => {
    const hit = findTab(vs.tab_slots, tabId);
    if (!hit) return warn("tab not found!");
    delete hit.tab.overlay_panel;
  };

export const jumpToTab =
  (tabId: string, childRoute?: string): Edit =>
  (vs, fx) => {
    const hit = findTab(vs.tab_slots, tabId);
    if (!hit) return warn("tab not found!");
    focusSlot(vs.tab_slots, hit.slot.id);
    activate(hit.slot, tabId);
    if (childRoute && childRoute !== hit.tab.active_child_route.route) {
      navigateChildRoute(tabId, childRoute, undefined, false)(vs, fx);
    }
  };

export const setPanelSize =
  (slotId: string, size: number): Edit =>
  (vs) => {
    const slot = findSlot(vs.tab_slots, slotId);
    if (!slot) return warn("slot not found!");
    slot.panel_size = size;
  };

export const setScrollPosition =
  (tabId: string, pos: { top: number; left: number }): Edit =>
  (vs) => {
    const hit = findTab(vs.tab_slots, tabId);
    if (!hit) return warn("tab not found!");
    hit.tab.scroll_position = pos;
  };

// Leaf areas take dropped items (explorer entries) under this id prefix and the area's id.
export const AREA_DROP_PREFIX = "area-";

// The zone of a leaf area that a dragged item's top-left corner points at.
export function dropZone(
  point: { x: number; y: number },
  rect: { left: number; top: number; width: number; height: number },
): "top" | "bottom" | "left" | "right" | "center" {
  const dy = point.y - rect.top;
  const dx = point.x - rect.left;
  if (dy <= rect.height * 0.4) return "top";
  if (rect.height - dy <= rect.height * 0.4) return "bottom";
  if (dx <= rect.width * 0.2) return "left";
  if (rect.width - dx <= rect.width * 0.2) return "right";
  return "center";
}

export const resetWorkspace = (): Edit => (vs) => {
  vs.tab_slots = defaultViewState(vs.connection_id).tab_slots;
};
