// @vitest-environment jsdom
import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { FormProvider, useForm } from "react-hook-form";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ByteSizeField, IntegerField, rulesResolver, SelectField, TagField, TextField, TimeField, commitInteger } from ".";
import { addTag, editTag, matchingSuggestions, splitTags } from "./tags";

let values: Record<string, unknown> = {};

function Form({ defaults, children }: { defaults: Record<string, unknown>; children: ReactNode }) {
  const form = useForm({ defaultValues: defaults });
  // eslint-disable-next-line react-hooks/incompatible-library
  values = form.watch();
  return (
    <QueryClientProvider client={new QueryClient()}>
      <TooltipPrimitive.Provider>
        <FormProvider {...form}>{children}</FormProvider>
      </TooltipPrimitive.Provider>
    </QueryClientProvider>
  );
}

afterEach(cleanup);

describe("tag values", () => {
  it("splits, trims and drops duplicates and empties", () => {
    expect(splitTags("a, b,,a , c")).toEqual(["a", "b", "c"]);
    expect(addTag(["a"], " a ")).toEqual(["a"]);
    expect(editTag(["a", "b"], 0, "b")).toEqual(["a", "b"]);
    expect(editTag(["a", "b"], 0, " ")).toEqual(["b"]);
    expect(matchingSuggestions(["Orders", "ordersX", "users"], "ORD", ["Orders"])).toEqual(["ordersX"]);
  });

  it("shows an entry held twice in the value once", () => {
    render(
      <Form defaults={{ subjects: "a.b, a.b, c" }}>
        <TagField name="subjects" label="Subjects" entryName="subject" />
      </Form>,
    );
    expect(screen.getAllByTestId("tag").map((t) => t.textContent)).toEqual(["a.b", "c"]);
    expect(screen.getByText("Press enter to create a new subject")).toBeTruthy();
  });

  it("adds on Enter and removes the last entry with Backspace in an empty input", () => {
    render(
      <Form defaults={{ tags: "" }}>
        <TagField name="tags" label="Tags" />
      </Form>,
    );
    const input = screen.getByLabelText("Tags") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "x" } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.change(input, { target: { value: "y" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(values.tags).toBe("x, y");
    fireEvent.keyDown(input, { key: "Backspace" });
    expect(values.tags).toBe("x");
    fireEvent.keyDown(input, { key: "z", ctrlKey: true });
    expect(values.tags).toBe("x, y");
  });
});

describe("integer field", () => {
  it.each([
    ["", undefined],
    ["-", undefined],
    ["42", 42],
    ["500", 100],
    ["-9", 0],
    ["abc", undefined],
  ])("commits %j as %s within 0..100", (text, value) => {
    expect(commitInteger(text, 0, 100)).toBe(value);
  });

  it("commits on blur and steps within the bounds", () => {
    render(
      <Form defaults={{ n: 99 }}>
        <IntegerField name="n" label="N" min={0} max={100} stepButtons />
      </Form>,
    );
    fireEvent.click(screen.getByLabelText("Increase value"));
    expect(values.n).toBe(100);
    expect((screen.getByLabelText("Increase value") as HTMLButtonElement).disabled).toBe(true);
    const input = screen.getByLabelText("N");
    fireEvent.change(input, { target: { value: "7" } });
    expect(values.n).toBe(100);
    fireEvent.blur(input);
    expect(values.n).toBe(7);
  });
});

describe("byte-size field", () => {
  it("stores each readable keystroke and shows the stored count in a form that reads back exactly", () => {
    render(
      <Form defaults={{ max_bytes: 1000000 }}>
        <ByteSizeField name="max_bytes" label="Max Bytes" />
      </Form>,
    );
    const input = screen.getByLabelText("Max Bytes") as HTMLInputElement;
    expect(input.value).toBe("1MB");
    fireEvent.change(input, { target: { value: "1.5GiB" } });
    expect(values.max_bytes).toBe(1610612736);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["abc", 'Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"'],
    ["100", 'Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"'],
    ["1,5GB", 'Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"'],
    ["-5MB", "Size must be positive"],
    ["9300 PB", "Size too large"],
    ["5XB", 'Invalid unit "XB". Valid units are: B, KB, MB, GB, TB, PB, KIB, MIB, GIB, TIB, PIB'],
  ])("keeps %j on screen, says why under the field and holds no usable count", (text, why) => {
    render(
      <Form defaults={{ max_bytes: 1000000 }}>
        <ByteSizeField name="max_bytes" label="Max Bytes" allowEmpty />
      </Form>,
    );
    const input = screen.getByLabelText("Max Bytes") as HTMLInputElement;
    fireEvent.change(input, { target: { value: text } });
    fireEvent.blur(input);
    expect(input.value).toBe(text);
    expect(screen.getByRole("alert").textContent).toBe(why);
    expect(values.max_bytes).toBeNaN();
  });

  it("takes empty text as no limit when empties are allowed", () => {
    render(
      <Form defaults={{ max_bytes: 1000000 }}>
        <ByteSizeField name="max_bytes" label="Max Bytes" allowEmpty />
      </Form>,
    );
    fireEvent.change(screen.getByLabelText("Max Bytes"), { target: { value: "" } });
    expect(values.max_bytes).toBe(0);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("time field", () => {
  it("refuses a first hour digit of 9 and takes a 1", () => {
    render(
      <Form defaults={{ t: "00:00:00.000" }}>
        <TimeField name="t" label="Time" />
      </Form>,
    );
    const input = screen.getByLabelText("Time") as HTMLInputElement;
    input.setSelectionRange(0, 0);
    fireEvent.keyDown(input, { key: "9" });
    expect(values.t).toBe("00:00:00.000");
    fireEvent.keyDown(input, { key: "1" });
    expect(values.t).toBe("10:00:00.000");
  });
});

describe("text field focus", () => {
  it("selects the text when tabbed into and puts the caret at the end when clicked", () => {
    render(
      <Form defaults={{ description: "orders" }}>
        <TextField name="description" label="Description" />
      </Form>,
    );
    const input = screen.getByLabelText("Description") as HTMLInputElement;
    fireEvent.keyDown(document.body, { key: "Tab" });
    fireEvent.focus(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 6]);
    fireEvent.blur(input);
    fireEvent.pointerDown(input);
    fireEvent.focus(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([6, 6]);
  });

  it("keeps the selection that code made before focusing it", () => {
    render(
      <Form defaults={{ description: "orders", other: "" }}>
        <TextField name="description" label="Description" />
        <TextField name="other" label="Other" />
      </Form>,
    );
    const input = screen.getByLabelText("Description") as HTMLInputElement;
    // A click elsewhere moved the focus; no user input moves the next one.
    fireEvent.pointerDown(screen.getByLabelText("Other"));
    (screen.getByLabelText("Other") as HTMLInputElement).focus();
    input.select();
    input.focus();
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 6]);
  });

  it("keeps the selection that code made when a press before it moved no focus", async () => {
    render(
      <Form defaults={{ description: "orders" }}>
        <TextField name="description" label="Description" />
        <button type="button">Edit</button>
      </Form>,
    );
    const input = screen.getByLabelText("Description") as HTMLInputElement;
    // A menu item pressed: it opens a form and moves no focus itself.
    fireEvent.pointerDown(screen.getByRole("button"));
    fireEvent.pointerUp(screen.getByRole("button"));
    await new Promise((pressHandled) => setTimeout(pressHandled));
    input.select();
    input.focus();
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 6]);
  });

  it.each([["tabbed into", true], ["clicked", false]])("leaves a filled date input without a text selection when %s", (_, byKeyboard) => {
    render(
      <Form defaults={{ day: "2024-03-01" }}>
        <TextField name="day" label="Day" type="date" />
      </Form>,
    );
    const input = screen.getByLabelText("Day") as HTMLInputElement;
    if (byKeyboard) fireEvent.keyDown(document.body, { key: "Tab" });
    else fireEvent.pointerDown(input);
    // An error in the focus handler is reported to the window, not thrown here.
    const reported: unknown[] = [];
    const onError = (e: ErrorEvent) => {
      reported.push(e.error);
      e.preventDefault();
    };
    window.addEventListener("error", onError);
    fireEvent.focus(input);
    window.removeEventListener("error", onError);
    expect(reported).toEqual([]);
    expect(input.value).toBe("2024-03-01");
  });
});

describe("select field", () => {
  it("stores the chosen option and tells its owner of the user's choice", () => {
    const picked: string[] = [];
    render(
      <Form defaults={{ kind: "pull" }}>
        <SelectField name="kind" label="Kind" options={[["pull", "Pull"], ["push", "Push"]]} onPick={(v) => picked.push(v)} />
      </Form>,
    );
    fireEvent.change(screen.getByLabelText("Kind"), { target: { value: "push" } });
    expect(values.kind).toBe("push");
    expect(picked).toEqual(["push"]);
  });
});

describe("rules resolver", () => {
  it("passes valid values and nests each refused path's message", async () => {
    const resolver = rulesResolver<{ name: string; rows: { key: string }[] }>((v): Record<string, string> =>
      v.name ? {} : { name: "Name is required", "rows.1.key": "Key is required" },
    );
    const context = { fields: {}, shouldUseNativeValidation: undefined };
    const valid = { name: "a", rows: [] };
    expect(await resolver(valid, undefined, context)).toEqual({ values: valid, errors: {} });
    expect(await resolver({ name: "", rows: [] }, undefined, context)).toEqual({
      values: {},
      errors: { name: { type: "validate", message: "Name is required" }, rows: { 1: { key: { type: "validate", message: "Key is required" } } } },
    });
  });
});
