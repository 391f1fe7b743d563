import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultViewState } from "@/workspace/model";
import { ViewStateSaver } from "./viewStateSaver";

describe("ViewStateSaver", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends only the last state, 150 ms after the last change", () => {
    const save = vi.fn(() => Promise.resolve());
    const saver = new ViewStateSaver(save);
    const a = defaultViewState("c1");
    const b = { ...a, tab_slots: { ...a.tab_slots, tabs: [] } };
    saver.changed(a);
    vi.advanceTimersByTime(100);
    saver.changed(b);
    vi.advanceTimersByTime(149);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledTimes(1);
    expect(save).toHaveBeenCalledWith(b, expect.any(AbortSignal));
  });

  it("flushes a pending save of the old connection when switching", () => {
    const save = vi.fn(() => Promise.resolve());
    const saver = new ViewStateSaver(save);
    const old = defaultViewState("old");
    saver.changed(old);
    vi.advanceTimersByTime(50);
    saver.flush();
    expect(save).toHaveBeenCalledWith(old, expect.any(AbortSignal));
    vi.advanceTimersByTime(1000);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("does not retry a failed save", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const save = vi.fn(() => Promise.reject(new Error("boom")));
    const saver = new ViewStateSaver(save);
    saver.changed(defaultViewState("c1"));
    await vi.advanceTimersByTimeAsync(10000);
    expect(save).toHaveBeenCalledTimes(1);
  });
});
