// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLingering } from "./useLingering";

describe("useLingering", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("stays on for the given time after turning off, and a new start keeps it on", () => {
    const { result, rerender } = renderHook(({ on }) => useLingering(on, 200), { initialProps: { on: true } });
    expect(result.current).toBe(true);
    rerender({ on: false });
    act(() => vi.advanceTimersByTime(199));
    expect(result.current).toBe(true);
    rerender({ on: true });
    rerender({ on: false });
    act(() => vi.advanceTimersByTime(199));
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe(false);
  });

  it("is off from the start when never on", () => {
    const { result } = renderHook(() => useLingering(false, 200));
    expect(result.current).toBe(false);
  });
});
