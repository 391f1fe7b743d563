import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "@/api/apiClient";
import { writeUnreachedAgain } from "@/lib/pendingWrites";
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

  it.each([
    ["does not retry a save the backend refused", new ApiError(500, undefined, "boom"), 1],
    ["does not retry a save that failed otherwise", new Error("boom"), 1],
    ["saves again, once the backend can be reached, what found no backend", new TypeError("Failed to fetch"), 2],
  ])("%s", async (_, failure, saves) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const save = vi.fn((_vs: unknown, _signal?: AbortSignal): Promise<void> => Promise.reject(failure));
    const saver = new ViewStateSaver(save);
    const vs = defaultViewState("c1");
    saver.changed(vs);
    await vi.advanceTimersByTimeAsync(10000);
    expect(save).toHaveBeenCalledTimes(1);
    save.mockImplementation(() => Promise.resolve());
    writeUnreachedAgain();
    await vi.advanceTimersByTimeAsync(0);
    expect(save).toHaveBeenCalledTimes(saves);
    expect(save).toHaveBeenLastCalledWith(vs, expect.any(AbortSignal));
  });
});
