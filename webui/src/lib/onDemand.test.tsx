// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { moduleOnDemand, onDemandModulesArrived } from "./onDemand";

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
