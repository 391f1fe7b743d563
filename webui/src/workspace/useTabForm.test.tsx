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
function Form() {
  const tabForm = useTabForm<Values>({ defaultValues: { name: "" } });
  useEffect(() => {
    made.form = tabForm;
  });
  return <input aria-label="name" {...tabForm.form.register("name")} />;
}

function mount() {
  const store = createStore();
  store.set(currentConnectionIDAtom, "c1");
  store.set(viewStateAtom, { connection_id: "c1", tab_slots: { id: "s1", focused: true, tabs: [formTab] } } satisfies ConnectionViewState);
  const view = render(
    <Provider store={store}>
      <TabContext.Provider value={{ tabId: "t1", activeChildRoute: formTab.active_child_route, isOverlayPanelContext: false } as TabContextValue}>
        <Form />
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
    expect(params().formData).toEqual({ name: "orders" });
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
});
