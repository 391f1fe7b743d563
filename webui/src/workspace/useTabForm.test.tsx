// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentConnectionIDAtom } from "@/state/atoms";
import type { ConnectionViewState, Params, Tab } from "./model";
import { viewStateAtom } from "./store";
import { TabContext, type TabContextValue } from "./TabContext";
import { FORM_DATA_SAVE_MS, useTabForm, type TabForm } from "./useTabForm";

vi.mock("@/api/api", () => ({ api: { put: async () => undefined } }));

const formTab: Tab = {
  id: "t1",
  active: true,
  route: "stream-form",
  route_instance_id: "new",
  label: "Create Stream",
  params: {},
  active_child_route: { route: "create", params: {} },
  temporary_open: false,
};

type Values = { name: string };
const made: { form?: TabForm<Values> } = {};
const restore = (saved: unknown) => saved as Values;
function Form({ start }: { start: Values }) {
  const tabForm = useTabForm<Values>({ start, restore });
  useEffect(() => {
    made.form = tabForm;
  });
  return <input aria-label="name" {...tabForm.form.register("name")} />;
}

function mount({ start = { name: "" }, params: saved = {} }: { start?: Values; params?: Params } = {}) {
  const store = createStore();
  store.set(currentConnectionIDAtom, "c1");
  const tab = { ...formTab, active_child_route: { route: "create", params: saved } };
  store.set(viewStateAtom, { connection_id: "c1", tab_slots: { id: "s1", focused: true, tabs: [tab] } } satisfies ConnectionViewState);
  const view = render(
    <Provider store={store}>
      <TabContext.Provider value={{ tabId: "t1", activeChildRoute: tab.active_child_route, isOverlayPanelContext: false } as TabContextValue}>
        <Form start={start} />
      </TabContext.Provider>
    </Provider>,
  );
  const params = (): Params => store.get(viewStateAtom)!.tab_slots.tabs![0].active_child_route.params ?? {};
  return { params, unmount: view.unmount };
}

const type = (text: string) => fireEvent.change(screen.getByLabelText("name"), { target: { value: text } });

describe("a form kept in its tab", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("writes the values a moment after the last change", () => {
    const { params } = mount();
    act(() => type("ord"));
    act(() => vi.advanceTimersByTime(FORM_DATA_SAVE_MS - 1));
    expect(params().formData).toBeUndefined();
    act(() => type("orders"));
    act(() => vi.advanceTimersByTime(FORM_DATA_SAVE_MS));
    expect(params()).toEqual({ formData: { name: "orders" }, formStart: { name: "" } });
  });

  it("writes a change still pending when the form goes away (its tab hidden)", () => {
    const { params, unmount } = mount();
    act(() => type("orders"));
    unmount();
    expect(params().formData).toEqual({ name: "orders" });
  });

  it.each([
    ["keeps given values", { name: "next" }, { name: "next" }],
    ["drops the values", undefined, undefined],
  ] as const)("%s in place of a pending write", (_name, kept, want) => {
    const { params, unmount } = mount();
    act(() => type("orders"));
    act(() => made.form!.keep(kept));
    unmount();
    act(() => vi.advanceTimersByTime(FORM_DATA_SAVE_MS));
    expect(params().formData).toEqual(want);
  });

  it("keeps no working copy of values set by code to what the form started from", () => {
    const { params, unmount } = mount({ start: { name: "orders" } });
    act(() => made.form!.form.setValue("name", "orders"));
    act(() => vi.advanceTimersByTime(FORM_DATA_SAVE_MS));
    unmount();
    expect(params()).toEqual({});
  });

  it("drops the working copy once the user's edit is undone", () => {
    const { params } = mount({ start: { name: "orders" } });
    act(() => type("orders2"));
    act(() => vi.advanceTimersByTime(FORM_DATA_SAVE_MS));
    expect(params().formData).toEqual({ name: "orders2" });
    act(() => type("orders"));
    act(() => vi.advanceTimersByTime(FORM_DATA_SAVE_MS));
    expect(params()).toEqual({});
  });

  it("shows a working copy again with the start it was made from, whatever the record holds now", () => {
    const { params } = mount({ start: { name: "changed elsewhere" }, params: { formData: { name: "typed" }, formStart: { name: "as opened" } } });
    expect(screen.getByLabelText<HTMLInputElement>("name").value).toBe("typed");
    expect(made.form!.start).toEqual({ name: "as opened" });
    // Undone to what it was made from, the copy goes: the form shows the record again next time.
    act(() => type("as opened"));
    act(() => vi.advanceTimersByTime(FORM_DATA_SAVE_MS));
    expect(params()).toEqual({});
  });
});
