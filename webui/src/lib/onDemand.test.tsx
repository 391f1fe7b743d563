// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { moduleOnDemand, onDemandModulesArrived, whenIdle } from "./onDemand";

type Module = { text: string };

// Each call of the loader gets a promise the test settles.
function controlledLoader() {
  const calls: { resolve: (m: Module) => void; reject: (e: Error) => void }[] = [];
  const load = vi.fn(
    () =>
      new Promise<Module>((resolve, reject) => {
        calls.push({ resolve, reject });
      }),
  );
  return { load, calls };
}

describe("moduleOnDemand", () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("logs a failed fetch and fetches again for the next component that asks", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { load, calls } = controlledLoader();
    const part = moduleOnDemand(load);
    function Shows() {
      return <p>{part.use()?.text ?? "waiting"}</p>;
    }

    const first = render(<Shows />);
    expect(load).toHaveBeenCalledTimes(1);
    const failure = new Error("chunk failed");
    await act(async () => calls[0].reject(failure));
    expect(errors).toHaveBeenCalledWith(expect.any(String), failure);
    expect(screen.getByText("waiting")).toBeTruthy();
    first.unmount();

    render(<Shows />);
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => calls[1].resolve({ text: "arrived" }));
    expect(screen.getByText("arrived")).toBeTruthy();

    render(<Shows />);
    expect(load).toHaveBeenCalledTimes(2);
    expect(screen.getAllByText("arrived")).toHaveLength(2);
  });

  it("fetches again for the components still waiting after a failed fetch", async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(console, "error").mockImplementation(() => undefined);
      const { load, calls } = controlledLoader();
      const part = moduleOnDemand(load);
      function Shows() {
        return <p>{part.use()?.text ?? "waiting"}</p>;
      }

      render(<Shows />);
      await act(async () => calls[0].reject(new Error("chunk failed")));
      await act(async () => vi.advanceTimersByTime(500));
      expect(load).toHaveBeenCalledTimes(2);
      await act(async () => calls[1].reject(new Error("chunk failed again")));
      await act(async () => vi.advanceTimersByTime(500));
      expect(load).toHaveBeenCalledTimes(2);
      await act(async () => vi.advanceTimersByTime(500));
      expect(load).toHaveBeenCalledTimes(3);
      await act(async () => calls[2].resolve({ text: "arrived" }));
      expect(screen.getByText("arrived")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it("stops trying once nobody waits", async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(console, "error").mockImplementation(() => undefined);
      const { load, calls } = controlledLoader();
      const part = moduleOnDemand(load);
      function Shows() {
        return <p>{part.use()?.text ?? "waiting"}</p>;
      }

      const shown = render(<Shows />);
      await act(async () => calls[0].reject(new Error("chunk failed")));
      shown.unmount();
      await act(async () => vi.advanceTimersByTime(10_000));
      expect(load).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows a prefetched module from the first render, without fetching it again", async () => {
    const { load, calls } = controlledLoader();
    const part = moduleOnDemand(load);
    function Shows() {
      return <p>{part.use()?.text ?? "waiting"}</p>;
    }

    part.prefetch();
    part.prefetch();
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => calls[0].resolve({ text: "arrived" }));

    render(<Shows />);
    expect(screen.getByText("arrived")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("fetches again for the first component that asks after a failed prefetch", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { load, calls } = controlledLoader();
    const part = moduleOnDemand(load);
    function Shows() {
      return <p>{part.use()?.text ?? "waiting"}</p>;
    }

    part.prefetch();
    await act(async () => calls[0].reject(new Error("chunk failed")));
    render(<Shows />);
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => calls[1].resolve({ text: "arrived" }));
    expect(screen.getByText("arrived")).toBeTruthy();
  });
});

describe("onDemandModulesArrived", () => {
  afterEach(() => vi.restoreAllMocks());

  it("tells whether a module is still on its way, whether it then arrives or fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const first = controlledLoader();
    const second = controlledLoader();
    const a = moduleOnDemand(first.load);
    const b = moduleOnDemand(second.load);
    expect(onDemandModulesArrived()).toBe(true);

    a.prefetch();
    b.prefetch();
    expect(onDemandModulesArrived()).toBe(false);
    await act(async () => first.calls[0].resolve({ text: "arrived" }));
    expect(onDemandModulesArrived()).toBe(false);
    await act(async () => second.calls[0].reject(new Error("chunk failed")));
    expect(onDemandModulesArrived()).toBe(true);
  });
});

describe("whenIdle", () => {
  // Idle periods the test hands out one by one, each with the time it leaves.
  function idlePeriods() {
    const waiting = new Map<number, IdleRequestCallback>();
    let next = 1;
    vi.stubGlobal("requestIdleCallback", (cb: IdleRequestCallback) => {
      waiting.set(next, cb);
      return next++;
    });
    vi.stubGlobal("cancelIdleCallback", (id: number) => waiting.delete(id));
    return {
      pending: () => waiting.size,
      idle(ms: number) {
        const callbacks = [...waiting.values()];
        waiting.clear();
        for (const cb of callbacks) cb({ didTimeout: false, timeRemaining: () => ms });
      },
    };
  }

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("runs the task only in an idle period in which no frame is due and the page has settled", () => {
    const periods = idlePeriods();
    let settled = false;
    const task = vi.fn();
    whenIdle(task, { settled: () => settled });

    periods.idle(10);
    expect(task).not.toHaveBeenCalled();
    periods.idle(50);
    expect(task).not.toHaveBeenCalled();
    settled = true;
    periods.idle(50);
    expect(task).toHaveBeenCalledTimes(1);
    expect(periods.pending()).toBe(0);
  });

  it("never runs a cancelled task", () => {
    const periods = idlePeriods();
    const task = vi.fn();
    const cancel = whenIdle(task);
    periods.idle(10);
    cancel();
    periods.idle(50);
    expect(task).not.toHaveBeenCalled();
    expect(periods.pending()).toBe(0);
  });

  it("with an input quiet span, waits until nobody has touched the page for that long", () => {
    const periods = idlePeriods();
    vi.useFakeTimers({ toFake: ["Date"] });
    const task = vi.fn();
    whenIdle(task, { inputQuietMs: 1000 });

    periods.idle(50);
    expect(task).not.toHaveBeenCalled();
    vi.advanceTimersByTime(900);
    document.body.dispatchEvent(new Event("scroll"));
    vi.advanceTimersByTime(900);
    periods.idle(50);
    expect(task).not.toHaveBeenCalled();
    vi.advanceTimersByTime(100);
    periods.idle(10);
    expect(task).not.toHaveBeenCalled();
    periods.idle(50);
    expect(task).toHaveBeenCalledTimes(1);
    expect(periods.pending()).toBe(0);
  });

  it("stops listening for input once run or cancelled", () => {
    const periods = idlePeriods();
    vi.useFakeTimers({ toFake: ["Date"] });
    const listening = new Set<string>();
    vi.spyOn(window, "addEventListener").mockImplementation((type) => void listening.add(type));
    vi.spyOn(window, "removeEventListener").mockImplementation((type) => void listening.delete(type));

    whenIdle(vi.fn(), { inputQuietMs: 1000 })();
    expect(listening.size).toBe(0);
    const task = vi.fn();
    whenIdle(task, { inputQuietMs: 1000 });
    expect(listening.size).toBeGreaterThan(0);
    vi.advanceTimersByTime(1000);
    periods.idle(50);
    expect(task).toHaveBeenCalled();
    expect(listening.size).toBe(0);
  });

  it("waits for a pause where the engine reports no idle periods", () => {
    vi.stubGlobal("requestIdleCallback", undefined);
    vi.useFakeTimers();
    let settled = false;
    const task = vi.fn();
    const cancel = whenIdle(task, { settled: () => settled });
    vi.advanceTimersByTime(1500);
    expect(task).not.toHaveBeenCalled();
    settled = true;
    vi.advanceTimersByTime(1500);
    expect(task).toHaveBeenCalledTimes(1);
    cancel();
  });
});
