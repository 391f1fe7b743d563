import { holdWrite, releaseWrite } from "./pendingWrites";

// A trailing debounce that can be flushed or cancelled: only the last call within
// a quiet period runs.
export interface Debounced<A extends unknown[]> {
  (...args: A): void;
  flush(): void;
  cancel(): void;
  pending(): boolean;
}

// The quiet period in milliseconds: fixed, or chosen by each call from its
// arguments (a hover card that opens slower than it closes).
export type DebounceDelay<A extends unknown[]> = number | ((...args: A) => number);

export interface DebounceOptions {
  // The call writes a change of the user's: a call still pending when the page
  // goes away is made then (lib/pendingWrites.ts).
  writes?: boolean;
}

export function debounce<A extends unknown[]>(fn: (...args: A) => void, delay: DebounceDelay<A>, { writes = false }: DebounceOptions = {}): Debounced<A> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastArgs: A | undefined;

  const settle = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    if (writes) releaseWrite(debounced);
  };
  const run = () => {
    settle();
    const args = lastArgs!;
    lastArgs = undefined;
    fn(...args);
  };
  const debounced = ((...args: A) => {
    lastArgs = args;
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(run, typeof delay === "number" ? delay : delay(...args));
    if (writes) holdWrite(debounced);
  }) as Debounced<A>;
  debounced.flush = () => {
    if (timer !== undefined) run();
  };
  debounced.cancel = () => {
    settle();
    lastArgs = undefined;
  };
  debounced.pending = () => timer !== undefined;
  return debounced;
}
