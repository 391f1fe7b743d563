// Work put off until the page is idle, for what the first screen leaves for
// later (see lib/onDemand.tsx).

// An idle period this long means no frame is due: nothing scrolls or moves.
// Chromium grants at most 50 ms.
const QUIET_IDLE_MS = 40;
// Where the engine cannot tell idle periods, the wait after the first screen.
const IDLE_FALLBACK_MS = 1500;
// The longest a brief task waits for an idle period while the page is busy,
// and the pause it waits for where the engine cannot tell idle periods.
const BRIEF_WAIT_MS = 100;
// What a user does to the page; any of them restarts the wait for input quiet.
const INPUT_EVENTS = ["pointerdown", "pointermove", "keydown", "wheel", "touchstart", "scroll"] as const;

export interface IdleWait {
  // What must hold too, such as no request under way whose answer is about to
  // be shown.
  settled?: () => boolean;
  // How long nobody must have touched the page (pointer, keys, wheel,
  // scrolling), counted from the call.
  inputQuietMs?: number;
  // A task that takes the main thread for a moment only (one that starts
  // fetches) runs in any idle period, however short, or after a short wait
  // without one: a page in use may have no idle period with no frame due for
  // a long while.
  brief?: boolean;
}

// Runs `task` in the first idle period in which no frame is due (so that its
// work holds up no scroll or animation; for a brief task any idle period, or
// the end of a short wait) in which the wait's other conditions hold. Waiting
// for input quiet keeps a task that holds the main thread for a while from
// starting just as a user begins to act. Where the engine reports no idle
// periods, it asks after each pause. Returns what cancels it.
export function whenIdle(task: () => void, { settled = () => true, inputQuietMs = 0, brief = false }: IdleWait = {}): () => void {
  let lastInput = Date.now();
  const onInput = () => (lastInput = Date.now());
  const listen = inputQuietMs > 0;
  if (listen) for (const type of INPUT_EVENTS) window.addEventListener(type, onInput, { capture: true, passive: true });
  const stopListening = () => {
    if (listen) for (const type of INPUT_EVENTS) window.removeEventListener(type, onInput, { capture: true });
  };
  const ready = () => settled() && Date.now() - lastInput >= inputQuietMs;
  const run = () => {
    stopListening();
    task();
  };
  let cancelWait: () => void;
  if (typeof requestIdleCallback !== "function") {
    let timer: ReturnType<typeof setTimeout>;
    const pause = () => {
      timer = setTimeout(() => (ready() ? run() : pause()), brief ? BRIEF_WAIT_MS : IDLE_FALLBACK_MS);
    };
    pause();
    cancelWait = () => clearTimeout(timer);
  } else {
    let id = 0;
    const quiet = (deadline: IdleDeadline) => brief || deadline.timeRemaining() >= QUIET_IDLE_MS;
    const wait = () => {
      id = requestIdleCallback((deadline) => (quiet(deadline) && ready() ? run() : wait()), brief ? { timeout: BRIEF_WAIT_MS } : undefined);
    };
    wait();
    cancelWait = () => cancelIdleCallback(id);
  }
  return () => {
    stopListening();
    cancelWait();
  };
}
