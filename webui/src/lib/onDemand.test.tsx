// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { moduleOnDemand } from "./onDemand";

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
});
