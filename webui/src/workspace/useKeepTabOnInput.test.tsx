// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { useEffect } from "react";
import { useForm, type UseFormReturn } from "react-hook-form";
import { afterEach, describe, expect, it, vi } from "vitest";
import { currentConnectionIDAtom } from "@/state/atoms";
import type { ConnectionViewState, Tab } from "./model";
import { viewStateAtom } from "./store";
import { TabContext, type TabContextValue } from "./TabContext";
import { useKeepTabOnFormInput } from "./useKeepTabOnInput";

vi.mock("@/api/api", () => ({ api: { put: async () => undefined } }));

const preview: Tab = {
  id: "t1",
  active: true,
  route: "kv-form",
  route_instance_id: "new",
  label: "Create",
  params: {},
  active_child_route: { route: "create" },
  temporary_open: true,
};

type Values = { name: string };
const made: { form?: UseFormReturn<Values> } = {};
function Form() {
  const form = useForm<Values>({ defaultValues: { name: "" } });
  useKeepTabOnFormInput(form);
  useEffect(() => {
    made.form = form;
  }, [form]);
  return <input aria-label="name" {...form.register("name")} />;
}

function mount() {
  const store = createStore();
  store.set(currentConnectionIDAtom, "c1");
  store.set(viewStateAtom, { connection_id: "c1", tab_slots: { id: "s1", focused: true, tabs: [preview] } } satisfies ConnectionViewState);
  render(
    <Provider store={store}>
      <TabContext.Provider value={{ tabId: "t1" } as TabContextValue}>
        <Form />
      </TabContext.Provider>
    </Provider>,
  );
  return () => store.get(viewStateAtom)!.tab_slots.tabs![0].temporary_open;
}

describe("a form's tab", () => {
  afterEach(cleanup);

  it.each([
    ["the user's typing", true, () => fireEvent.change(screen.getByLabelText("name"), { target: { value: "typed" } })],
    ["a value set by code", false, () => made.form!.setValue("name", "coupled")],
    ["a reset", false, () => made.form!.reset({ name: "again" })],
  ])("after %s is lasting: %s", (_what, lasting, change) => {
    const temporary = mount();
    act(change);
    expect(temporary()).toBe(!lasting);
  });
});
