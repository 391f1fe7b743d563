import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultViewState, shownPanelSize, type ConnectionViewState, type OpenTabRequest, type Tab, type TabSlot } from "./model";
import {
  applyEdit,
  closeAllTabs,
  closeOtherTabs,
  closeTab,
  closeTabsToSide,
  cycleTab,
  dropZone,
  moveFocus,
  navigateChildRoute,
  openTab,
  reorderTab,
  splitActiveTab,
  type Edit,
} from "./operations";
import { findFocusedSlot, leaves } from "./tree";

function tab(id: string, extra: Partial<Tab> = {}): Tab {
  return {
    id,
    active: false,
    route: "stream",
    route_instance_id: id,
    label: id,
    params: {},
    active_child_route: { route: "messages" },
    temporary_open: false,
    ...extra,
  };
}

function leaf(id: string, tabs: Tab[], focused = false): TabSlot {
  return { id, focused, tabs };
}

function state(root: TabSlot): ConnectionViewState {
  return { connection_id: "c1", tab_slots: root };
}

function run(vs: ConnectionViewState, ...edits: Edit[]) {
  let abort: string[] = [];
  for (const e of edits) {
    const r = applyEdit(vs, e);
    vs = r.state;
    abort = abort.concat(r.abortTabIds);
  }
  return { vs, abort };
}

const ids = (s: TabSlot) => (s.tabs ?? []).map((t) => t.id);
const activeIds = (s: TabSlot) => (s.tabs ?? []).filter((t) => t.active).map((t) => t.id);

const req = (instance: string, extra: Partial<OpenTabRequest> = {}): OpenTabRequest => ({
  route: "stream",
  routeInstanceId: instance,
  label: instance,
  activeChildRoute: { route: "messages" },
  ...extra,
});

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

describe("default workspace", () => {
  it("is one focused leaf with an active preview dashboard tab", () => {
    const vs = defaultViewState("c9");
    expect(vs.connection_id).toBe("c9");
    expect(vs.tab_slots.focused).toBe(true);
    expect(vs.tab_slots.tabs).toHaveLength(1);
    expect(vs.tab_slots.tabs![0]).toMatchObject({
      route: "dashboard",
      route_instance_id: "",
      label: "Dashboard",
      active: true,
      temporary_open: true,
      active_child_route: { route: "overview" },
    });
  });
});

describe("openTab", () => {
  it("replaces the preview tab in its position and aborts its activities", () => {
    const root = leaf("s", [tab("a", { active: true }), tab("p", { temporary_open: true }), tab("b")], true);
    const { vs, abort } = run(state(root), openTab(req("new")));
    expect(ids(vs.tab_slots)[0]).toBe("a");
    expect(vs.tab_slots.tabs![1]).toMatchObject({ route_instance_id: "new", temporary_open: true, active: true });
    expect(ids(vs.tab_slots)[2]).toBe("b");
    expect(activeIds(vs.tab_slots)).toHaveLength(1);
    expect(abort).toEqual(["p"]);
  });

  it("appends a permanent tab and leaves the preview alone", () => {
    const root = leaf("s", [tab("p", { temporary_open: true, active: true })], true);
    const { vs, abort } = run(state(root), openTab(req("new", { nonTemporaryOpen: true })));
    expect(vs.tab_slots.tabs!.map((t) => [t.route_instance_id, t.temporary_open, t.active])).toEqual([
      ["p", true, false],
      ["new", false, true],
    ]);
    expect(abort).toEqual([]);
  });

  it("opens a background tab permanently without activating it", () => {
    const root = leaf("s", [tab("a", { active: true }), tab("p", { temporary_open: true })], true);
    const { vs } = run(state(root), openTab(req("bg", { focus: false })));
    expect(ids(vs.tab_slots)).toHaveLength(3);
    expect(vs.tab_slots.tabs![2]).toMatchObject({ route_instance_id: "bg", temporary_open: false, active: false });
    expect(activeIds(vs.tab_slots)).toEqual(["a"]);
  });

  it("activates an existing tab of the same route and instance instead of adding one", () => {
    const root = leaf("s", [tab("a", { active: true }), tab("b", { temporary_open: true })], true);
    const { vs } = run(
      state(root),
      openTab(req("b", { nonTemporaryOpen: true, forceChildRouteChange: true, activeChildRoute: { route: "config" } })),
    );
    expect(ids(vs.tab_slots)).toEqual(["a", "b"]);
    expect(vs.tab_slots.tabs![1]).toMatchObject({ active: true, temporary_open: false, active_child_route: { route: "config" } });
  });

  it("honours an existing-tab matcher", () => {
    const root = leaf("s", [tab("a", { active: true, params: { seq: 1 } })], true);
    const { vs } = run(state(root), openTab(req("other", { existingMatcher: (t) => t.params.seq === 1 })));
    expect(ids(vs.tab_slots)).toEqual(["a"]);
  });

  it("replaces the area's preview when triggered from a tab, making the trigger permanent", () => {
    const root = leaf(
      "s",
      [tab("p", { temporary_open: true }), tab("x"), tab("t", { active: true, temporary_open: false })],
      true,
    );
    const { vs, abort } = run(state(root), openTab(req("new", { triggeredFromTabId: "t" })));
    expect(vs.tab_slots.tabs!.map((t) => t.route_instance_id)).toEqual(["new", "x", "t"]);
    expect(abort).toEqual(["p"]);
  });

  it("inserts after the triggering preview tab, which becomes permanent", () => {
    const root = leaf("s", [tab("t", { active: true, temporary_open: true }), tab("z")], true);
    const { vs, abort } = run(state(root), openTab(req("new", { triggeredFromTabId: "t" })));
    expect(vs.tab_slots.tabs!.map((t) => [t.route_instance_id, t.temporary_open])).toEqual([
      ["t", false],
      ["new", true],
      ["z", false],
    ]);
    expect(abort).toEqual([]);
  });

  it.each([
    ["right", "horizontal", 1],
    ["bottom", "vertical", 1],
    ["left", "horizontal", 0],
    ["top", "vertical", 0],
  ] as const)("splits to the %s as %s with the new area focused", (location, direction, newIndex) => {
    const root = leaf("s", [tab("a", { active: true })], true);
    const { vs } = run(state(root), openTab(req("new", { splitLocation: location })));
    const r = vs.tab_slots;
    expect(r.id).toBe("s");
    expect(r.tabs).toBeUndefined();
    expect(r.direction).toBe(direction);
    const children = [r.left_or_top!, r.right_or_bottom!];
    expect(children[newIndex].tabs!.map((t) => [t.route_instance_id, t.active, t.temporary_open])).toEqual([
      ["new", true, false],
    ]);
    expect(ids(children[1 - newIndex])).toEqual(["a"]);
    expect(findFocusedSlot(r)).toBe(children[newIndex]);
  });
});

describe("closing tabs", () => {
  it("activates the left neighbour, or the second tab when the first closes", () => {
    const root = leaf("s", [tab("a"), tab("b", { active: true }), tab("c")], true);
    expect(activeIds(run(state(root), closeTab("s", "b")).vs.tab_slots)).toEqual(["a"]);
    const root2 = leaf("s", [tab("a", { active: true }), tab("b"), tab("c")], true);
    const r = run(state(root2), closeTab("s", "a"));
    expect(activeIds(r.vs.tab_slots)).toEqual(["b"]);
    expect(r.abort).toEqual(["a"]);
  });

  it("collapses an emptied area so its sibling takes the parent's place and the focus", () => {
    const root: TabSlot = {
      id: "root",
      focused: false,
      direction: "horizontal",
      left_or_top: leaf("l", [tab("a", { active: true }), tab("b", { active: true })]),
      right_or_bottom: leaf("r", [tab("c", { active: true })], true),
    };
    const { vs } = run(state(root), closeTab("r", "c"));
    expect(vs.tab_slots).toMatchObject({ id: "root", focused: true });
    expect(vs.tab_slots.direction).toBeUndefined();
    expect(ids(vs.tab_slots)).toEqual(["a", "b"]);
    expect(activeIds(vs.tab_slots)).toEqual(["a"]);
  });

  it("collapses into a split sibling, focusing a leaf", () => {
    const root: TabSlot = {
      id: "root",
      focused: false,
      direction: "horizontal",
      left_or_top: leaf("l", [tab("a", { active: true })], true),
      right_or_bottom: {
        id: "r",
        focused: false,
        direction: "vertical",
        left_or_top: leaf("rt", [tab("b", { active: true })]),
        right_or_bottom: leaf("rb", [tab("c", { active: true })]),
      },
    };
    const { vs } = run(state(root), closeAllTabs("l"));
    expect(vs.tab_slots.direction).toBe("vertical");
    expect(leaves(vs.tab_slots).map((s) => s.id)).toEqual(["rt", "rb"]);
    expect(findFocusedSlot(vs.tab_slots)!.id).toBe("rt");
  });

  it("leaves an empty root when its last tab closes", () => {
    const { vs } = run(state(leaf("s", [tab("a", { active: true })], true)), closeTab("s", "a"));
    expect(vs.tab_slots).toMatchObject({ id: "s", tabs: [] });
  });

  it("closes all tabs of an area aborting each tab's activities", () => {
    const { vs, abort } = run(state(leaf("s", [tab("a", { active: true }), tab("b")], true)), closeAllTabs("s"));
    expect(vs.tab_slots.tabs).toEqual([]);
    expect(abort).toEqual(["a", "b"]);
  });

  it("closes all tabs of an area but those that ask first, one of which becomes active", () => {
    const root = leaf("s", [tab("a", { active: true }), tab("b"), tab("c")], true);
    const { vs, abort } = run(state(root), closeAllTabs("s", new Set(["b", "c"])));
    expect(ids(vs.tab_slots)).toEqual(["b", "c"]);
    expect(activeIds(vs.tab_slots)).toEqual(["b"]);
    expect(abort).toEqual(["a"]);
  });

  it.each([
    ["others of b", closeOtherTabs("s", "b"), ["b"], ["b"]],
    ["left of c", closeTabsToSide("s", "c", "left"), ["c", "d"], ["c"]],
    ["right of b", closeTabsToSide("s", "b", "right"), ["a", "b"], ["a"]],
    ["right of c, keeping the active tab", closeTabsToSide("s", "c", "right"), ["a", "b", "c"], ["a"]],
    ["others of b but the asking d", closeOtherTabs("s", "b", new Set(["d"])), ["b", "d"], ["b"]],
    ["left of c but the asking a", closeTabsToSide("s", "c", "left", new Set(["a"])), ["a", "c", "d"], ["a"]],
    ["right of a but the asking c", closeTabsToSide("s", "a", "right", new Set(["c"])), ["a", "c"], ["a"]],
  ])("closes the %s without aborting", (_name, edit, left, active) => {
    const root = leaf("s", [tab("a", { active: true }), tab("b"), tab("c"), tab("d")]);
    const r = run(state(root), edit);
    expect(ids(r.vs.tab_slots)).toEqual(left);
    expect(activeIds(r.vs.tab_slots)).toEqual(active);
    expect(r.vs.tab_slots.focused).toBe(true);
    expect(r.abort).toEqual([]);
  });

  it("ignores an unknown area or tab", () => {
    const vs = state(leaf("s", [tab("a", { active: true })], true));
    expect(run(vs, closeTab("nope", "a")).vs).toEqual(vs);
    expect(run(vs, closeTab("s", "nope")).vs).toEqual(vs);
  });
});

describe("split, reorder, focus and cycling", () => {
  it("splits the active tab as a copy with its parameter history", () => {
    const root = leaf(
      "s",
      [
        tab("a"),
        tab("b", {
          active: true,
          temporary_open: true,
          child_route_params_history: { config: { x: 1 } },
          overlay_panel: {
            route: "r",
            route_instance_id: "",
            label: "",
            size: 45,
            panel_mode: "horizontal",
            is_maximized: false,
            params: {},
            active_child_route: { route: "o" },
          },
        }),
      ],
      true,
    );
    const { vs } = run(state(root), splitActiveTab("s", "right"));
    const [left, right] = [vs.tab_slots.left_or_top!, vs.tab_slots.right_or_bottom!];
    expect(ids(left)).toEqual(["a", "b"]);
    const copy = right.tabs![0];
    expect(copy.id).not.toBe("b");
    expect(copy).toMatchObject({ route_instance_id: "b", active: true, temporary_open: false });
    expect(copy.child_route_params_history).toEqual({ config: { x: 1 } });
    expect(copy.overlay_panel).toBeUndefined();
    expect(right.focused).toBe(true);
  });

  it("reorders a tab within its area", () => {
    const { vs } = run(state(leaf("s", [tab("a"), tab("b"), tab("c")])), reorderTab("s", 0, 2));
    expect(ids(vs.tab_slots)).toEqual(["b", "c", "a"]);
  });

  const grid = (): TabSlot => ({
    id: "root",
    focused: false,
    direction: "horizontal",
    left_or_top: leaf("L", [tab("a", { active: true })]),
    right_or_bottom: {
      id: "R",
      focused: false,
      direction: "vertical",
      left_or_top: leaf("RT", [tab("b", { active: true })]),
      right_or_bottom: leaf("RB", [tab("c", { active: true })]),
    },
  });
  const focusOn = (root: TabSlot, id: string) => {
    for (const s of [root, root.left_or_top!, root.right_or_bottom!, root.right_or_bottom!.left_or_top!, root.right_or_bottom!.right_or_bottom!]) {
      s.focused = s.id === id;
    }
    return root;
  };

  it.each([
    ["L", "right", "RB"],
    ["L", "left", "L"],
    ["L", "bottom", "L"],
    ["RT", "bottom", "RB"],
    ["RB", "top", "RT"],
    ["RB", "left", "RB"],
    ["RT", "top", "RT"],
  ] as const)("moves the focus from %s to the %s to %s", (from, direction, to) => {
    const { vs } = run(state(focusOn(grid(), from)), moveFocus(direction));
    expect(findFocusedSlot(vs.tab_slots)!.id).toBe(to);
  });

  it("cycles the tabs of the focused area, wrapping around", () => {
    const root = leaf("s", [tab("a"), tab("b"), tab("c", { active: true })], true);
    expect(activeIds(run(state(root), cycleTab(1)).vs.tab_slots)).toEqual(["a"]);
    expect(activeIds(run(state(root), cycleTab(-1)).vs.tab_slots)).toEqual(["b"]);
  });
});

describe("child routes", () => {
  it("remembers the parameters of each child route left", () => {
    const root = leaf("s", [tab("a", { active: true, active_child_route: { route: "messages", params: { seq: 5 } } })], true);
    const { vs } = run(
      state(root),
      navigateChildRoute("a", "config", { tab: "json" }, false),
      navigateChildRoute("a", "messages", { seq: 99 }, false),
    );
    const t = vs.tab_slots.tabs![0];
    expect(t.active_child_route).toEqual({ route: "messages", params: { seq: 5 } });
    expect(t.child_route_params_history).toEqual({ messages: { seq: 5 }, config: { tab: "json" } });
  });
});

describe("panel sizes", () => {
  it.each([
    [5, 12],
    [12, 12],
    [40.5, 40.5],
    [undefined, undefined],
  ])("a saved size of %s shows as %s", (saved, shown) => {
    expect(shownPanelSize(saved)).toBe(shown);
  });
});

describe("dropZone", () => {
  const rect = { left: 100, top: 100, width: 1000, height: 500 };
  it.each([
    [{ x: 600, y: 150 }, "top"],
    [{ x: 600, y: 580 }, "bottom"],
    [{ x: 150, y: 350 }, "left"],
    [{ x: 1050, y: 350 }, "right"],
    [{ x: 600, y: 350 }, "center"],
  ] as const)("maps %o to %s", (point, zone) => {
    expect(dropZone(point, rect)).toBe(zone);
  });
});
