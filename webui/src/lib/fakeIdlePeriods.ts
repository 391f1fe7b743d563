import { vi } from "vitest";

// For tests of work that waits for the page to be idle: stands in for
// requestIdleCallback, so that the test hands out idle periods one by one, each
// with the time it leaves, or lets the waits that asked for a timeout time out.
// Undo with vi.unstubAllGlobals().
export function fakeIdlePeriods() {
  const waiting = new Map<number, { cb: IdleRequestCallback; timeout?: number }>();
  let next = 1;
  vi.stubGlobal("requestIdleCallback", (cb: IdleRequestCallback, options?: IdleRequestOptions) => {
    waiting.set(next, { cb, timeout: options?.timeout });
    return next++;
  });
  vi.stubGlobal("cancelIdleCallback", (id: number) => waiting.delete(id));
  const call = (which: (timeout?: number) => boolean, deadline: IdleDeadline) => {
    const due = [...waiting].filter(([, w]) => which(w.timeout));
    for (const [id] of due) waiting.delete(id);
    for (const [, w] of due) w.cb(deadline);
  };
  return {
    pending: () => waiting.size,
    idle: (ms: number) => call(() => true, { didTimeout: false, timeRemaining: () => ms }),
    timeOut: () => call((timeout) => timeout !== undefined, { didTimeout: true, timeRemaining: () => 0 }),
  };
}
