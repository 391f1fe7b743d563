// The user's changes the page holds back for a quiet moment before it writes
// them (a `debounce` made with `writes`), and the writes of them on their way.
// When the page goes away (hidden, reloaded, closed) every held change is
// written at once; the writers' requests outlive the page (fetch keepalive).
// Before the desktop shell closes a window or quits, it asks the page for the
// same and waits, a short while at most, until the writes are answered.
import { whenShellCloses } from "@/shell/bridge";

export interface HeldWrite {
  flush(): void;
}

const held = new Set<HeldWrite>();
const onTheWay = new Set<Promise<unknown>>();
// Writing one held change can hold another (a column width goes into the tab,
// whose state is saved in turn): a bound on the rounds ends a loop of them.
const MAX_ROUNDS = 8;
let leaving = false;

export const holdWrite = (write: HeldWrite) => void held.add(write);
export const releaseWrite = (write: HeldWrite) => void held.delete(write);

// True while the page writes what it held because it goes away: a write must
// be sent then and there, for the page may not see another task.
export const pageLeaving = () => leaving;

// Counts `write` as on its way until it settles.
export function trackWrite<T>(write: Promise<T>): Promise<T> {
  const settled = write.then(
    () => undefined,
    () => undefined,
  );
  onTheWay.add(settled);
  void settled.then(() => onTheWay.delete(settled));
  return write;
}

// Writes every held change now.
export function writeHeldChanges(): void {
  for (let round = 0; held.size > 0 && round < MAX_ROUNDS; round++) {
    for (const write of [...held]) write.flush();
  }
}

// Writes every held change and resolves once all writes are answered.
export async function writeAllAndWait(): Promise<void> {
  for (let round = 0; round < MAX_ROUNDS; round++) {
    writeHeldChanges();
    if (onTheWay.size === 0) return;
    await Promise.all([...onTheWay]);
  }
}

// What a write resolves to when the backend could not be reached to take it:
// it goes again once the backend can be reached (`writeUnreachedAgain`).
export const UNREACHED = "unreached";

// Sends one write; `signal` aborts it when a newer write of the record must go
// out while it is on its way. It handles its own failure, and resolves to
// UNREACHED when the backend was not there to take it.
export type Send = (signal: AbortSignal) => Promise<unknown>;

interface Lane {
  onTheWay: Set<AbortController>;
  // The write waiting for the one on its way; a newer write replaces it.
  next?: Send;
  newest?: Send;
  // A write went out while an older one was on its way.
  overlapped: boolean;
  // The newest write, which could not reach the backend; set only while no
  // write of the record is on its way or waiting.
  unreached?: Send;
  // Told once no write of the record is on its way or waiting.
  settled: Array<() => void>;
}

const lanes = new Map<string, Lane>();

// Writes the whole value of one record (`key`) one after the other, so that an
// older value never lands after a newer one: a write waits until the one before
// it is answered, and a waiting write is replaced by a newer one. While the
// page goes away nothing can wait: the writes on their way are aborted (one the
// backend has already received is handled first) and the newest goes out at
// once; should the page live on (it was only hidden), the newest value is
// written once more when the writes before it have settled. A newest write
// that could not reach the backend goes again once it can be reached, unless a
// newer one has gone meanwhile.
export function writeInTurn(key: string, send: Send): void {
  let lane = lanes.get(key);
  if (!lane) {
    lane = { onTheWay: new Set(), overlapped: false, settled: [] };
    lanes.set(key, lane);
  }
  if (lane.onTheWay.size === 0 || leaving) {
    lane.next = undefined;
    start(key, lane, send);
  } else {
    lane.next = send;
  }
}

function start(key: string, lane: Lane, send: Send) {
  if (lane.onTheWay.size > 0) {
    lane.overlapped = true;
    for (const older of lane.onTheWay) older.abort();
  }
  const abort = new AbortController();
  lane.onTheWay.add(abort);
  lane.newest = send;
  lane.unreached = undefined;
  const sent = send(abort.signal)
    .catch(() => undefined)
    .then((outcome) => {
      lane.onTheWay.delete(abort);
      if (outcome === UNREACHED && send === lane.newest) lane.unreached = send;
      if (lane.onTheWay.size > 0) return;
      const again = lane.next ?? (lane.overlapped ? lane.newest : undefined);
      lane.next = undefined;
      lane.overlapped = false;
      if (again) {
        start(key, lane, again);
        return;
      }
      for (const tell of lane.settled.splice(0)) tell();
      if (!lane.unreached) lanes.delete(key);
    });
  trackWrite(sent);
}

// Writes waiting for a read (`writeAfterRead`), each able to go out at once
// without it.
const readsAwaited = new Set<HeldWrite>();

// Reads the record, then writes on top of what it read: a change made elsewhere
// since the page last read it stays. Read and write count as one write on its
// way. Should the page be unloaded before the read is answered, the write goes
// out at once on top of `lastRead()` (nothing without it), for the page runs no
// task after that: a change the page holds must not be lost. Resolves to the
// write's answer, undefined when nothing was written.
export function writeAfterRead<R, T>(
  read: (signal: AbortSignal) => Promise<R>,
  lastRead: () => R | undefined,
  write: (base: R) => Promise<T>,
): Promise<T | undefined> {
  const reading = new AbortController();
  let written: Promise<T | undefined> | undefined;
  const writeOn = (base: R | undefined) => {
    readsAwaited.delete(atOnce);
    written ??= base === undefined ? Promise.resolve(undefined) : write(base);
    return written;
  };
  const atOnce: HeldWrite = {
    flush: () => {
      reading.abort();
      void writeOn(lastRead()).catch(() => undefined);
    },
  };
  readsAwaited.add(atOnce);
  return trackWrite(
    read(reading.signal).then(writeOn, (e: unknown) => {
      if (written) return written;
      readsAwaited.delete(atOnce);
      throw e;
    }),
  );
}

// Resolves once no write of the record `key` is on its way or waiting for its
// turn, at once when none is: a read made then sees the newest value the
// backend could take. A write waiting for the backend to be reached again does
// not hold it.
export function writesSettled(key: string): Promise<void> {
  const lane = lanes.get(key);
  if (!lane || lane.onTheWay.size === 0) return Promise.resolve();
  return new Promise((resolve) => lane.settled.push(resolve));
}

// The backend can be reached again: every write that could not reach it goes now.
export function writeUnreachedAgain(): void {
  for (const [key, lane] of lanes) {
    if (lane.unreached) start(key, lane, lane.unreached);
  }
}

// Writes every held change, every write waiting for its turn and every write
// that could not reach the backend, at once; as the page is unloaded, also the
// writes still waiting for a read.
function leave(unloading: boolean) {
  leaving = true;
  try {
    writeHeldChanges();
    for (const [key, lane] of lanes) {
      const waiting = lane.next ?? lane.unreached;
      if (waiting) writeInTurn(key, waiting);
    }
    if (unloading) for (const write of [...readsAwaited]) write.flush();
  } finally {
    leaving = false;
  }
}

// Writes what the page holds when it goes away, and when the shell asks. A page
// only hidden lives on: a write may still read first.
export function writeHeldChangesWhenLeaving(): void {
  window.addEventListener("pagehide", () => leave(true));
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") leave(false);
  });
  whenShellCloses(writeAllAndWait);
}
