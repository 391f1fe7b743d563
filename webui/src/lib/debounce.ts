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

export function debounce<A extends unknown[]>(fn: (...args: A) => void, delay: DebounceDelay<A>): Debounced<A> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastArgs: A | undefined;

  const run = () => {
    timer = undefined;
    const args = lastArgs!;
    lastArgs = undefined;
    fn(...args);
  };
  const debounced = ((...args: A) => {
    lastArgs = args;
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(run, typeof delay === "number" ? delay : delay(...args));
  }) as Debounced<A>;
  debounced.flush = () => {
    if (timer === undefined) return;
    clearTimeout(timer);
    run();
  };
  debounced.cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    lastArgs = undefined;
  };
  debounced.pending = () => timer !== undefined;
  return debounced;
}
