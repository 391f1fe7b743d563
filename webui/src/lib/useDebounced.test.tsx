// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDebounced, useDebouncedCallback, type WhenGone } from "./useDebounced";

function Settled({ value }: { value: string }) {
  return <output>{useDebounced(value, 200)}</output>;
}

// Schedules `onFire` bound to its `label` on each render's button press.
function Scheduler({ label, onFire, whenGone }: { label: string; onFire: (label: string, arg: string) => void; whenGone?: WhenGone }) {
  const later = useDebouncedCallback((arg: string) => onFire(label, arg), 100, whenGone);
  return <button onClick={() => later("pressed")}>schedule</button>;
}

describe("useDebounced and useDebouncedCallback (fake timers)", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("gives the value once it has stayed unchanged for the delay", () => {
    const { rerender } = render(<Settled value="a" />);
    expect(screen.getByRole("status").textContent).toBe("a");
    rerender(<Settled value="ab" />);
    act(() => vi.advanceTimersByTime(150));
    rerender(<Settled value="abc" />);
    act(() => vi.advanceTimersByTime(199));
    expect(screen.getByRole("status").textContent).toBe("a");
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("status").textContent).toBe("abc");
  });

  it("calls the function of the latest render, and nothing once unmounted", () => {
    const onFire = vi.fn();
    const { rerender, unmount } = render(<Scheduler label="first" onFire={onFire} />);
    act(() => screen.getByRole("button").click());
    rerender(<Scheduler label="second" onFire={onFire} />);
    act(() => vi.advanceTimersByTime(100));
    expect(onFire).toHaveBeenCalledExactlyOnceWith("second", "pressed");

    act(() => screen.getByRole("button").click());
    unmount();
    act(() => vi.advanceTimersByTime(1000));
    expect(onFire).toHaveBeenCalledTimes(1);
  });

  it("makes a pending call at once when the component goes away, if asked to", () => {
    const onFire = vi.fn();
    const { unmount } = render(<Scheduler label="save" onFire={onFire} whenGone="flush" />);
    act(() => screen.getByRole("button").click());
    act(() => vi.advanceTimersByTime(99));
    expect(onFire).not.toHaveBeenCalled();
    unmount();
    expect(onFire).toHaveBeenCalledExactlyOnceWith("save", "pressed");
    act(() => vi.advanceTimersByTime(1000));
    expect(onFire).toHaveBeenCalledTimes(1);
  });
});
