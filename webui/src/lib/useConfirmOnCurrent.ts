import { useEffect, useEffectEvent, useRef, useState } from "react";
import { sameValue } from "./edits";

// The confirmation of an update built on the record as the server holds it:
// the user's edits merged onto a read of the record (and, where there is one,
// the server's dry run of the result). Confirm reads the record again and sends
// only when that read finds what the comparison shown was built on; otherwise
// it builds the comparison again on the new read and asks again. So the body
// sent never rests on a read older than the click, however long the
// confirmation stayed open.

// What a read of the record found: the record, or why it could not be read.
export type Found<R> = { record: R } | { failure: unknown };

// Why the last Confirm sent nothing: the record changed since the comparison
// shown was built (the comparison now shows the new read), or it could not be
// read again, so nothing could be checked.
export type Recheck = { changed: true } | { changed: false; failure: unknown };

export interface ConfirmationSource<R, C> {
  // The record as the server holds it now.
  read: () => Promise<R>;
  // The comparison built on what a read found; `show` hands over a part of it
  // to show until the whole is ready.
  compare: (found: Found<R>, show: (part: C) => void) => Promise<C>;
  // Sends what the confirmed comparison holds.
  send: (comparison: C) => unknown;
}

export interface Confirmation<C> {
  // What shows of the comparison so far.
  comparison?: C;
  // The comparison is whole: Confirm may send it.
  ready: boolean;
  // Confirm is reading the record again, or sending.
  checking: boolean;
  recheck?: Recheck;
  // Settles once the record was read again and sent, or the comparison built again.
  confirm: () => Promise<void>;
}

interface Shown<C> {
  comparison?: C;
  ready: boolean;
  checking: boolean;
  recheck?: Recheck;
}

const foundBy = <R>(read: () => Promise<R>): Promise<Found<R>> =>
  read().then(
    (record) => ({ record }),
    (failure: unknown) => ({ failure }),
  );

// Two reads that found no other record: the same record, or a failure both times
// (the comparison then says that it could not read it).
const sameFound = <R>(a: Found<R>, b: Found<R>) => ("record" in a && "record" in b ? sameValue(a.record, b.record) : !("record" in a) && !("record" in b));

// The confirmation of one open dialog: the first comparison is built as it
// mounts.
export function useConfirmOnCurrent<R, C>(source: ConfirmationSource<R, C>): Confirmation<C> {
  const [shown, setShown] = useState<Shown<C>>({ ready: false, checking: false });
  // The read the comparison shown rests on. A build that a later one replaced,
  // or that outlived its dialog, shows nothing more.
  const basis = useRef<Found<R>>(undefined);
  const latest = useRef(0);
  const closed = useRef(false);
  const checking = useRef(false);
  const update = (change: (s: Shown<C>) => Shown<C>) => !closed.current && setShown(change);

  const compareOn = async (found: Found<R>, compare: ConfirmationSource<R, C>["compare"], recheck?: Recheck) => {
    const id = ++latest.current;
    basis.current = found;
    const show = (comparison: C | undefined, ready: boolean) => id === latest.current && update(() => ({ comparison, ready, checking: false, recheck }));
    show(undefined, false);
    show(await compare(found, (part) => show(part, false)), true);
  };

  const open = useEffectEvent(async () => {
    const found = await foundBy(source.read);
    if (!closed.current) await compareOn(found, source.compare);
  });
  useEffect(() => {
    closed.current = false;
    void open();
    return () => {
      closed.current = true;
    };
  }, []);

  const confirm = async () => {
    const { comparison, ready } = shown;
    const before = basis.current;
    if (!ready || comparison === undefined || before === undefined || checking.current) return;
    checking.current = true;
    update((s) => ({ ...s, checking: true }));
    try {
      const found = await foundBy(source.read);
      if (closed.current) return;
      if (sameFound(before, found)) await source.send(comparison);
      else if ("record" in before && "failure" in found) update((s) => ({ ...s, recheck: { changed: false, failure: found.failure } }));
      else await compareOn(found, source.compare, { changed: true });
    } finally {
      checking.current = false;
      update((s) => ({ ...s, checking: false }));
    }
  };

  return { ...shown, confirm };
}
