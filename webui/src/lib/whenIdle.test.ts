// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeIdlePeriods } from "./fakeIdlePeriods";
import { whenIdle } from "./whenIdle";

describe("whenIdle", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("runs the task only in an idle period in which no frame is due and the page has settled", () => {
    const periods = fakeIdlePeriods();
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

  it("runs a brief task in any idle period, or soon without one, once the page has settled", () => {
    const periods = fakeIdlePeriods();
    let settled = false;
    const inShortPeriod = vi.fn();
    const withoutPeriod = vi.fn();
    const notBrief = vi.fn();
    whenIdle(inShortPeriod, { settled: () => settled, brief: true });
    whenIdle(notBrief, { settled: () => settled });

    periods.idle(1);
    expect(inShortPeriod).not.toHaveBeenCalled();
    settled = true;
    periods.idle(1);
    expect(inShortPeriod).toHaveBeenCalledTimes(1);

    whenIdle(withoutPeriod, { brief: true });
    periods.timeOut();
    expect(withoutPeriod).toHaveBeenCalledTimes(1);
    expect(notBrief).not.toHaveBeenCalled();
    expect(periods.pending()).toBe(1);
  });

  it("never runs a cancelled task", () => {
    const periods = fakeIdlePeriods();
    const task = vi.fn();
    const cancel = whenIdle(task);
    periods.idle(10);
    cancel();
    periods.idle(50);
    expect(task).not.toHaveBeenCalled();
    expect(periods.pending()).toBe(0);
  });

  it("with an input quiet span, waits until nobody has touched the page for that long", () => {
    const periods = fakeIdlePeriods();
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
    const periods = fakeIdlePeriods();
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

  it("waits for a short pause for a brief task where the engine reports no idle periods", () => {
    vi.stubGlobal("requestIdleCallback", undefined);
    vi.useFakeTimers();
    const task = vi.fn();
    whenIdle(task, { brief: true });
    vi.advanceTimersByTime(99);
    expect(task).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(task).toHaveBeenCalledTimes(1);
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
