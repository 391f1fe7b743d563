// @vitest-environment jsdom
import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { currentConnectionIDAtom } from "@/state/atoms";
import type { ConnectionViewState, Tab, TabSlot } from "@/workspace/model";
import { viewStateAtom } from "@/workspace/store";
import { TabBar } from "./TabBar";

vi.mock("@/api/api", () => ({ api: { put: async () => undefined } }));

function tab(id: string, label: string, active: boolean): Tab {
  return {
    id,
    active,
    route: "stream",
    route_instance_id: id,
    label,
    params: {},
    active_child_route: { route: "messages" },
    temporary_open: false,
  };
}

function renderBar() {
  const slot: TabSlot = { id: "s1", focused: true, tabs: [tab("t1", "Orders", true), tab("t2", "Payments", false)] };
  const store = createStore();
  store.set(currentConnectionIDAtom, "c1");
  store.set(viewStateAtom, { connection_id: "c1", tab_slots: slot } satisfies ConnectionViewState);
  const view = render(
    <Provider store={store}>
      <TooltipPrimitive.Provider>
        <TabBar slot={slot} />
      </TooltipPrimitive.Provider>
    </Provider>,
  );
  const tabs = () => store.get(viewStateAtom)!.tab_slots.tabs!;
  return { view, tabs };
}

describe("TabBar keyboard use", () => {
  beforeAll(() => {
    // jsdom has no layout, so no ResizeObserver; the bar only uses it to find overflow.
    vi.stubGlobal(
      "ResizeObserver",
      class {
        observe() {}
        disconnect() {}
      },
    );
  });
  afterEach(cleanup);
  afterAll(() => vi.unstubAllGlobals());

  it("shows its tabs as tabs of a tab list, the active one selected", () => {
    renderBar();
    expect(screen.getByRole("tablist")).toBeTruthy();
    expect(screen.getAllByRole("tab").map((t) => [t.textContent, t.getAttribute("aria-selected")])).toEqual([
      ["Orders", "true"],
      ["Payments", "false"],
    ]);
  });

  it("activates a tab with Enter and closes one with its own focusable close button", () => {
    const { tabs } = renderBar();
    const payments = screen.getByRole("tab", { name: "Payments" });
    expect(payments.tabIndex).toBe(0);
    act(() => void fireEvent.keyDown(payments, { key: "Enter" }));
    expect(tabs().find((t) => t.active)?.id).toBe("t2");

    const close = screen.getByRole("button", { name: "Close tab Orders" });
    expect(close.tabIndex).toBe(0);
    expect(close.closest('[role="tab"]')).toBeNull();
    act(() => close.click());
    expect(tabs().map((t) => t.label)).toEqual(["Payments"]);
  });
});
