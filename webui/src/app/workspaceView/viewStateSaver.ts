import { debounce } from "@/lib/debounce";
import type { ConnectionViewState } from "@/workspace/model";

export const SAVE_DEBOUNCE_MS = 150;

// Saves the workspace of a connection 150 ms after its last change. A save still
// pending when the window switches to another connection is sent at once rather
// than dropped, so the last edit of the old connection is not lost.
export class ViewStateSaver {
  private readonly pending = debounce((vs: ConnectionViewState) => this.send(vs), SAVE_DEBOUNCE_MS);

  constructor(private readonly save: (vs: ConnectionViewState) => Promise<unknown>) {}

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
    this.save(vs).catch((e) => console.error("failed to save view state", e));
  }
}
