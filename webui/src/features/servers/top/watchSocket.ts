import { parseFrame, ReconnectingSocket, type SocketLike, type SocketOptions } from "@/api/socket";
import type { WatchMessage } from "./series";

export interface WatchSocketListener {
  onOpen(): void;
  onFrame(frame: WatchMessage[]): void;
  onClose(code: number): void;
}

// How long a socket stopped before it named its watch waits for that name.
export const STOP_WAIT_MS = 10_000;

// The live view does not reopen a statistics socket: a new one starts a new watch.
const ONE_SOCKET: SocketOptions = { retryDelayMs: 0, maxRetries: 0, retryAfterNormalClose: false };
// The close code of a socket that could not be made or ended without a code.
const CLOSE_ABNORMAL = 1006;

// One statistics socket of the live view; it is never reopened by itself. Its
// first message names the watch the backend runs for it. A socket stopped before
// that message arrived stays open, without telling the page anything more, until
// the name arrives, and then stops that watch through the backend: otherwise the
// watch would run on unseen until its tab closed.
export class WatchSocket {
  private readonly socket: ReconnectingSocket;
  private activityId: string | undefined;
  private detached = false;
  private stopping: { done: () => void; timer: ReturnType<typeof setTimeout>; sent: boolean } | undefined;

  constructor(
    openSocket: () => Promise<SocketLike>,
    private readonly listener: WatchSocketListener,
    private readonly stopWatch: (activityId: string) => Promise<unknown>,
    private readonly stopWaitMs = STOP_WAIT_MS,
  ) {
    this.socket = new ReconnectingSocket(openSocket, ONE_SOCKET, {
      onOpen: () => {
        if (!this.detached) this.listener.onOpen();
      },
      onMessage: (data) => this.message(data),
      onClose: (close) => this.ended(close.code ?? CLOSE_ABNORMAL),
    });
  }

  start(): void {
    this.socket.start();
  }

  // Ends the socket; the watch runs on (another socket may join it).
  close(): void {
    if (this.stopping) return;
    this.detached = true;
    this.socket.stop();
  }

  // Ends the socket and the watch it started, also when the watch has not been
  // named yet. Resolves once both are done (or the wait for the name is over).
  stop(): Promise<void> {
    this.detached = true;
    if (this.activityId) {
      const id = this.activityId;
      this.socket.stop();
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

  private message(data: unknown) {
    const frame = parseFrame(data) as WatchMessage[] | undefined;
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
    this.socket.stop();
    stopping.done();
  }
}
