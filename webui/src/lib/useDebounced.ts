import { useEffect, useLayoutEffect, useState } from "react";
import { debounce, type DebounceDelay, type Debounced } from "./debounce";

// The function and delay of the latest render, for a timer set in an earlier one.
class Latest<A extends unknown[]> {
  constructor(
    private fn: (...args: A) => void,
    private delay: DebounceDelay<A>,
  ) {}
  update(fn: (...args: A) => void, delay: DebounceDelay<A>) {
    this.fn = fn;
    this.delay = delay;
  }
  call = (...args: A) => this.fn(...args);
  delayOf = (...args: A) => (typeof this.delay === "number" ? this.delay : this.delay(...args));
}

// What becomes of a call still pending when the component goes away: dropped
// (a search nobody waits for any more) or made at once (a save, whose last
// change must not be lost; it is also made when the page goes away). Fixed by
// the component's first render.
export type WhenGone = "drop" | "flush";

// `fn` debounced for as long as the component lives: the same function on every
// render, calling the latest `fn` after the latest delay.
export function useDebouncedCallback<A extends unknown[]>(fn: (...args: A) => void, delay: DebounceDelay<A>, whenGone: WhenGone = "drop"): Debounced<A> {
  const [latest] = useState(() => new Latest(fn, delay));
  useLayoutEffect(() => latest.update(fn, delay));
  const [flushWhenGone] = useState(whenGone === "flush");
  const [debounced] = useState(() => debounce(latest.call, latest.delayOf, { writes: flushWhenGone }));
  useEffect(() => () => (flushWhenGone ? debounced.flush() : debounced.cancel()), [debounced, flushWhenGone]);
  return debounced;
}

// `value` once it has stayed unchanged for `ms`.
export function useDebounced<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  const settle = useDebouncedCallback(setSettled, ms);
  useEffect(() => settle(value), [value, ms, settle]);
  return settled;
}
