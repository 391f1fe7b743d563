// @vitest-environment jsdom
import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ContextFileCheck } from "../api";
import { ConnectionForm } from "./ConnectionForm";
import { defaultFormValues, type FormValues } from "./formModel";
import { CONTEXT_CHECK_DEBOUNCE_MS } from "./useContextFileCheck";

// The backend's context file check, answered by each test.
const checks: { path: string; answer: (r: ContextFileCheck) => void }[] = [];
// The NATS CLI contexts found on the machine, set by each test.
let discovered: { name: string }[] = [];
vi.mock("../api", () => ({
  useDiscoveredContexts: () => ({ data: discovered, isLoading: false, isSuccess: true, isError: false }),
  validateContextFile: (path: string) => new Promise<ContextFileCheck>((answer) => checks.push({ path, answer })),
}));

function renderForm() {
  const onSubmit = vi.fn<(v: FormValues) => void>();
  render(
    <TooltipPrimitive.Provider>
      <ConnectionForm initial={defaultFormValues()} stored={false} submitting={false} onSubmit={onSubmit} />
    </TooltipPrimitive.Provider>,
  );
  fireEvent.change(screen.getByLabelText("Connection Name"), { target: { value: "By File" } });
  fireEvent.click(screen.getByRole("radio", { name: /File Path/ }));
  fireEvent.change(screen.getByLabelText(/^Context File Path/), { target: { value: "/ctx/prod.json" } });
  return onSubmit;
}

const submit = () => act(async () => void fireEvent.click(screen.getByRole("button", { name: "Create Connection" })));
const answer = (r: ContextFileCheck) => act(async () => checks.forEach((c) => c.answer(r)));

describe("ConnectionForm context file check (backend check stubbed, fake timers)", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    checks.length = 0;
    discovered = [{ name: "dev" }];
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("does not submit a path whose check is still pending, and submits once it is found valid", async () => {
    const onSubmit = renderForm();
    await submit();
    expect(checks.map((c) => c.path)).toEqual(["/ctx/prod.json"]);
    expect(onSubmit).not.toHaveBeenCalled();
    await answer({ valid: true });
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onSubmit.mock.calls[0][0].workConnection.contextFilePath).toBe("/ctx/prod.json");
  });

  it("refuses a path the check finds invalid, submitted before the check ran", async () => {
    const onSubmit = renderForm();
    await submit();
    await answer({ valid: false, error: "no such file" });
    expect(onSubmit).not.toHaveBeenCalled();
    const input = screen.getByLabelText(/^Context File Path/);
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(input.getAttribute("aria-describedby")!)?.textContent).toContain("Invalid context file path: no such file");
  });

  it("checks a path once when the quiet period ends, and shares a running check with the submit", async () => {
    const onSubmit = renderForm();
    await act(() => vi.advanceTimersByTimeAsync(CONTEXT_CHECK_DEBOUNCE_MS));
    expect(checks).toHaveLength(1);
    await submit();
    expect(checks).toHaveLength(1);
    await answer({ valid: false, error: "no such file" });
    expect(screen.getByText(/Invalid context file path: no such file/)).toBeTruthy();
    expect(onSubmit).not.toHaveBeenCalled();
  });
});

describe("ConnectionForm submitted with errors on another tab", () => {
  afterEach(cleanup);

  it.each([["Streams"], ["KV"]])("shows the General tab from the %s tab and focuses the first field in error", async (other) => {
    const onSubmit = vi.fn<(v: FormValues) => void>();
    render(
      <TooltipPrimitive.Provider>
        <ConnectionForm initial={defaultFormValues()} stored={false} submitting={false} onSubmit={onSubmit} />
      </TooltipPrimitive.Provider>,
    );
    // Radix tabs switch on mouse down.
    fireEvent.mouseDown(screen.getByRole("tab", { name: other }));
    expect(screen.getByRole("tab", { name: other }).getAttribute("aria-selected")).toBe("true");
    expect(screen.queryByLabelText("Connection Name")).toBeNull();

    await submit();
    expect(onSubmit).not.toHaveBeenCalled();
    expect(screen.getByRole("tab", { name: "General" }).getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(screen.getByLabelText("Connection Name"));
  });
});

describe("ConnectionForm connection type of a new connection (contexts stubbed)", () => {
  afterEach(cleanup);

  it.each([
    [[{ name: "dev" }], /^NATS CLI Context/],
    [[], /^Standard/],
  ])("with the contexts %j it starts on %s", (contexts, type) => {
    discovered = contexts;
    render(
      <TooltipPrimitive.Provider>
        <ConnectionForm initial={defaultFormValues()} stored={false} submitting={false} onSubmit={vi.fn()} />
      </TooltipPrimitive.Provider>,
    );
    expect((screen.getAllByRole("radio", { name: type })[0] as HTMLInputElement).checked).toBe(true);
  });

  it("keeps the type of a stored connection", () => {
    discovered = [];
    render(
      <TooltipPrimitive.Provider>
        <ConnectionForm initial={defaultFormValues()} stored submitting={false} onSubmit={vi.fn()} />
      </TooltipPrimitive.Provider>,
    );
    expect((screen.getAllByRole("radio", { name: /^NATS CLI Context/ })[0] as HTMLInputElement).checked).toBe(true);
  });
});
