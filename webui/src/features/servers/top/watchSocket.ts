import type { SocketLike } from "@/api/socket";
import type { WatchMessage } from "./series";

export interface WatchSocketListener {
  onOpen(): void;
  onFrame(frame: WatchMessage[]): void;
  onClose(code: number): void;
}

// How long a socket stopped before it named its watch waits for that name.
export const STOP_WAIT_MS = 10_000;

// One statistics socket of the live view; it is never reopened by itself. Its
// first message names the watch the backend runs for it. A socket stopped before
// that message arrived stays open, without telling the page anything more, until
// the name arrives, and then stops that watch through the backend: otherwise the
// watch would run on unseen until its tab closed.
export class WatchSocket {
  private socket: SocketLike | undefined;
  private activityId: string | undefined;
  private detached = false;
  private stopping: { done: () => void; timer: ReturnType<typeof setTimeout>; sent: boolean } | undefined;

  constructor(
    private readonly openSocket: () => Promise<SocketLike>,
    private readonly listener: WatchSocketListener,
    private readonly stopWatch: (activityId: string) => Promise<unknown>,
    private readonly stopWaitMs = STOP_WAIT_MS,
  ) {}

  start(): void {
    this.openSocket().then(
      (socket) => this.attach(socket),
      () => this.ended(1006),
    );
  }

  // Ends the socket; the watch runs on (another socket may join it).
  close(): void {
    if (this.stopping) return;
    this.detached = true;
    this.drop();
  }

  // Ends the socket and the watch it started, also when the watch has not been
  // named yet. Resolves once both are done (or the wait for the name is over).
  stop(): Promise<void> {
    this.detached = true;
    if (this.activityId) {
      const id = this.activityId;
      this.drop();
      return this.stopWatch(id).then(
        () => undefined,
        () => undefined,
      );
    }
    return new Promise<void>((resolve) => {
      const timer = setTimeout(() => this.finishStop(), this.stopWaitMs);
      this.stopping = { done: resolve, timer, sent: false };
    });
  }

  private attach(socket: SocketLike) {
    if (this.detached && !this.stopping) {
      socket.close();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (!this.detached) this.listener.onOpen();
    };
    socket.onerror = () => undefined;
    socket.onmessage = (ev) => this.message(ev.data);
    socket.onclose = (ev) => this.ended(ev.code ?? 1006);
  }

  private message(data: unknown) {
    let frame: WatchMessage[];
    try {
      frame = JSON.parse(String(data));
    } catch {
      return;
    }
    if (!Array.isArray(frame)) return;
    const connection = frame.find((m) => m.type === "connection");
    if (connection && connection.type === "connection") this.activityId = connection.data.activity_id;
    if (this.stopping) {
      if (this.activityId && !this.stopping.sent) {
        this.stopping.sent = true;
        void this.stopWatch(this.activityId)
          .catch(() => undefined)
          .finally(() => this.finishStop());
      }
      return;
    }
    if (!this.detached) this.listener.onFrame(frame);
  }

  private ended(code: number) {
    this.socket = undefined;
    // A stop request on its way ends the stop itself.
    if (this.stopping?.sent) return;
    if (this.stopping) {
      this.finishStop();
      return;
    }
    if (!this.detached) this.listener.onClose(code);
  }

  private finishStop() {
    const stopping = this.stopping;
    if (!stopping) return;
    this.stopping = undefined;
    clearTimeout(stopping.timer);
    this.drop();
    stopping.done();
  }

  private drop() {
    const s = this.socket;
    this.socket = undefined;
    if (!s) return;
    s.onopen = s.onclose = s.onerror = s.onmessage = null;
    s.close();
  }
}
