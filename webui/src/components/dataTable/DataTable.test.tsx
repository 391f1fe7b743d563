// @vitest-environment jsdom
import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import { createColumnHelper } from "@tanstack/react-table";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createStore, Provider, useAtomValue } from "jotai";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Params, TabSlot } from "@/workspace/model";
import { viewStateAtom } from "@/workspace/store";
import { TabContext } from "@/workspace/TabContext";
import { writeHeldChangesWhenLeaving } from "@/lib/pendingWrites";
import { currentConnectionIDAtom } from "@/state/atoms";
import { DataTable } from "./DataTable";
import { SIZING_SAVE_DELAY_MS } from "./useTablePersistence";

interface Msg {
  seq: number;
  subject: string;
}

const col = createColumnHelper<Msg>();
const columns = [col.accessor("seq", { header: "Seq", size: 80 }), col.accessor("subject", { header: "Subject", size: 200 })];

beforeAll(() => {
  writeHeldChangesWhenLeaving();
  // jsdom lays nothing out: the table sees a zero-sized area.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

function setup(params: Params) {
  const slot: TabSlot = {
    id: "s1",
    focused: true,
    tabs: [{ id: "t1", active: true, route: "stream", route_instance_id: "orders", label: "orders", params: {}, active_child_route: { route: "messages", params }, temporary_open: false }],
  };
  const store = createStore();
  store.set(currentConnectionIDAtom, "c1");
  store.set(viewStateAtom, { connection_id: "c1", tab_slots: slot });
  function InTab({ rows, empty }: { rows: Msg[]; empty?: string }) {
    const tab = useAtomValue(viewStateAtom)!.tab_slots.tabs![0];
    return (
      <TabContext.Provider
        value={{ tabId: "t1", route: "stream", routeInstanceId: "orders", connectionID: "c1", params: {}, slotId: "s1", slotFocused: true, activeChildRoute: tab.active_child_route, isOverlayPanelContext: false }}
      >
        <DataTable tableId="msgs" data={rows} columns={columns} getRowId={(m) => String(m.seq)} emptyText={empty} />
      </TabContext.Provider>
    );
  }
  const view = render(
    <Provider store={store}>
      <TooltipPrimitive.Provider>
        <InTab rows={[{ seq: 1, subject: "a" }]} />
      </TooltipPrimitive.Provider>
    </Provider>,
  );
  const childParams = () => store.get(viewStateAtom)!.tab_slots.tabs![0].active_child_route.params ?? {};
  const rerender = (rows: Msg[], empty?: string) =>
    view.rerender(
      <Provider store={store}>
        <TooltipPrimitive.Provider>
          <InTab rows={rows} empty={empty} />
        </TooltipPrimitive.Provider>
      </Provider>,
    );
  return { childParams, rerender, unmount: view.unmount };
}

const headerWidth = (name: string) => (screen.getByRole("columnheader", { name: new RegExp(name) }) as HTMLElement).style.width;

describe("DataTable in a tab", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("applies the column widths stored in the tab", () => {
    setup({ table_state_msgs: { columnSizing: { subject: 333 } } });
    expect([headerWidth("Seq"), headerWidth("Subject")]).toEqual(["80px", "333px"]);
  });

  it("stores a resized width 500 ms after the drag ends, and only a changed one", () => {
    const { childParams } = setup({});
    const grip = screen.getByRole("separator", { name: "Resize seq" });
    fireEvent.mouseDown(grip, { clientX: 100 });
    fireEvent.mouseMove(document, { clientX: 150 });
    fireEvent.mouseUp(document, { clientX: 150 });
    expect(headerWidth("Seq")).toBe("130px");
    act(() => vi.advanceTimersByTime(SIZING_SAVE_DELAY_MS - 1));
    expect(childParams().table_state_msgs).toBeUndefined();
    act(() => vi.advanceTimersByTime(1));
    expect(childParams().table_state_msgs).toEqual({ columnSizing: { seq: 130 } });
  });

  it("stores a width resized just before the table goes away (its tab hidden)", () => {
    const { childParams, unmount } = setup({});
    const grip = screen.getByRole("separator", { name: "Resize seq" });
    fireEvent.mouseDown(grip, { clientX: 100 });
    fireEvent.mouseMove(document, { clientX: 150 });
    fireEvent.mouseUp(document, { clientX: 150 });
    act(() => vi.advanceTimersByTime(SIZING_SAVE_DELAY_MS - 1));
    unmount();
    expect(childParams().table_state_msgs).toEqual({ columnSizing: { seq: 130 } });
  });

  it("stores a width resized just before the page goes away, before the page has shown the drag's end", () => {
    const { childParams } = setup({});
    const grip = screen.getByRole("separator", { name: "Resize seq" });
    fireEvent.mouseDown(grip, { clientX: 100 });
    // Outside act: the page goes away before React renders the move and the drag's end.
    document.dispatchEvent(new MouseEvent("mousemove", { clientX: 150 }));
    document.dispatchEvent(new MouseEvent("mouseup", { clientX: 150 }));
    window.dispatchEvent(new Event("pagehide"));
    expect(childParams().table_state_msgs).toEqual({ columnSizing: { seq: 130 } });
  });

  it("says when there are no rows, in the page's words or its own", () => {
    const { rerender } = setup({});
    rerender([]);
    expect(screen.getByText("No data available")).toBeTruthy();
    rerender([], "No messages");
    expect(screen.getByText("No messages")).toBeTruthy();
  });
});
