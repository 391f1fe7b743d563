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

// `fn` debounced for as long as the component lives: the same function on every
// render, calling the latest `fn` after the latest delay; what is still pending
// when the component goes away is dropped.
export function useDebouncedCallback<A extends unknown[]>(fn: (...args: A) => void, delay: DebounceDelay<A>): Debounced<A> {
  const [latest] = useState(() => new Latest(fn, delay));
  useLayoutEffect(() => latest.update(fn, delay));
  const [debounced] = useState(() => debounce(latest.call, latest.delayOf));
  useEffect(() => () => debounced.cancel(), [debounced]);
  return debounced;
}

// `value` once it has stayed unchanged for `ms`.
export function useDebounced<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  const settle = useDebouncedCallback(setSettled, ms);
  useEffect(() => settle(value), [value, ms, settle]);
  return settled;
}
