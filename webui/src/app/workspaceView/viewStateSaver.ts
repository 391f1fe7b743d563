import { writeOutcome } from "@/api/writeOutcome";
import { debounce } from "@/lib/debounce";
import { writeInTurn } from "@/lib/pendingWrites";
import type { ConnectionViewState } from "@/workspace/model";

export const SAVE_DEBOUNCE_MS = 150;

// The record the saves of a connection's workspace write, one after the other.
export const viewStateWriteKey = (connectionID: string) => `view-state/${connectionID}`;

// Saves the workspace of a connection 150 ms after its last change, after the
// saves before it, and again once the backend is back if it was not there to
// take it. A save still pending when the window switches to another
// connection, or when the page goes away, is sent at once rather than dropped,
// so the last edit is not lost.
export class ViewStateSaver {
  private readonly pending = debounce((vs: ConnectionViewState) => this.send(vs), SAVE_DEBOUNCE_MS, { writes: true });

  constructor(private readonly save: (vs: ConnectionViewState, signal?: AbortSignal) => Promise<unknown>) {}

  changed(vs: ConnectionViewState): void {
    this.pending(vs);
  }

  flush(): void {
    this.pending.flush();
  }

  cancel(): void {
    this.pending.cancel();
  }

  private send(vs: ConnectionViewState) {
    writeInTurn(viewStateWriteKey(vs.connection_id), (signal) => writeOutcome(this.save(vs, signal), signal, "failed to save view state"));
  }
}
