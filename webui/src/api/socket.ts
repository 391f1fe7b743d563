import { parseJson } from "@/lib/json";

// What a socket must offer: the browser WebSocket fits.
export interface SocketLike {
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: { code?: number; wasClean?: boolean; reason?: string }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  // The WebSocket ready states; a socket made before it is handed over may
  // already be open or closed.
  readonly readyState?: number;
  send?(data: string): void;
  close(): void;
}

const READY_OPEN = 1;
const READY_CLOSED = 3;

export const CLOSE_NORMAL = 1000;

// The JSON value of a text frame; undefined for a frame that is not JSON text.
export function parseFrame(data: unknown): unknown {
  if (typeof data !== "string") return undefined;
  try {
    return parseJson(data);
  } catch {
    return undefined;
  }
}

export interface SocketOptions {
  retryDelayMs: number;
  // Retries in a row without an open in between; unlimited when absent.
  maxRetries?: number;
  // A socket not open by then is closed, and the attempt counts as failed.
  connectingTimeoutMs?: number;
  // Whether a normal close (code 1000, no error) is followed by a new socket too.
  retryAfterNormalClose: boolean;
  // A socket opened before its owner mounted, taken for the first attempt.
  takeFirstSocket?: () => Promise<SocketLike> | undefined;
}

export interface SocketClose {
  // An error, an abnormal close code, or a socket that could not be made.
  failed: boolean;
  code?: number;
  // The peer's close reason; absent when it gave none.
  reason?: string;
}

export interface SocketListener {
  onConnecting?(): void;
  onOpen?(): void;
  onMessage?(data: unknown): void;
  // A socket error, or a socket that could not be made; its close follows.
  onError?(): void;
  onClose?(close: SocketClose): void;
}

type State = "idle" | "connecting" | "open" | "stopped";

// One logical socket: at most one real socket at a time, reopened after a close as
// the options say. Messages, opens and closes of replaced sockets are dropped.
export class ReconnectingSocket {
  private state: State = "idle";
  private socket: SocketLike | undefined;
  private retries = 0;
  private retryTimer: ReturnType<typeof setTimeout> | undefined;
  private connectingTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly openSocket: () => Promise<SocketLike>,
    private readonly options: SocketOptions,
    private readonly listener: SocketListener,
  ) {}

  start(): void {
    this.connect();
  }

  // Writes on the open socket; false when no socket is open.
  send(data: string): boolean {
    const s = this.socket;
    if (this.state !== "open" || !s?.send || (s.readyState !== undefined && s.readyState !== READY_OPEN)) return false;
    s.send(data);
    return true;
  }

  stop(): void {
    this.state = "stopped";
    clearTimeout(this.retryTimer);
    clearTimeout(this.connectingTimer);
    const s = this.socket;
    this.socket = undefined;
    if (s) {
      s.onopen = s.onclose = s.onerror = s.onmessage = null;
      s.close();
    }
  }

  private connect() {
    // The guard against a second socket: only an idle socket connects (a second
    // start, or a start after the stop, opens nothing).
    if (this.state !== "idle") return;
    this.state = "connecting";
    this.listener.onConnecting?.();
    if (this.options.connectingTimeoutMs !== undefined) {
      this.connectingTimer = setTimeout(() => this.socket?.close(), this.options.connectingTimeoutMs);
    }
    this.openSocket().then(
      (socket) => this.attach(socket),
      () => {
        if (this.state === "stopped") return;
        this.listener.onError?.();
        this.closed(undefined, { failed: true });
      },
    );
  }

  private attach(socket: SocketLike) {
    // Stopped while the address was looked up: this socket has no owner.
    if (this.state === "stopped") {
      socket.close();
      return;
    }
    this.socket = socket;
    let errored = false;
    socket.onopen = () => this.opened(socket);
    socket.onerror = () => {
      errored = true;
      if (socket === this.socket) this.listener.onError?.();
    };
    socket.onmessage = (ev) => {
      if (socket === this.socket) this.listener.onMessage?.(ev.data);
    };
    socket.onclose = (ev) => {
      const normal = ev.code === CLOSE_NORMAL && ev.wasClean !== false && !errored;
      this.closed(socket, { failed: !normal, code: ev.code, ...(ev.reason ? { reason: ev.reason } : {}) });
    };
    if (socket.readyState === READY_OPEN) this.opened(socket);
    else if (socket.readyState === READY_CLOSED) this.closed(socket, { failed: true });
  }

  private opened(socket: SocketLike) {
    if (socket !== this.socket) return;
    clearTimeout(this.connectingTimer);
    this.state = "open";
    this.retries = 0;
    this.listener.onOpen?.();
  }

  private closed(socket: SocketLike | undefined, close: SocketClose) {
    if (this.state === "stopped" || socket !== this.socket) return;
    clearTimeout(this.connectingTimer);
    this.socket = undefined;
    this.state = "idle";
    // The retry is scheduled before listeners run, so that a listener timer due at
    // the same moment sees the new attempt already started.
    if (close.failed || this.options.retryAfterNormalClose) this.scheduleRetry();
    this.listener.onClose?.(close);
  }

  private scheduleRetry() {
    const { maxRetries, retryDelayMs } = this.options;
    if (maxRetries !== undefined && this.retries >= maxRetries) return;
    this.retries++;
    this.retryTimer = setTimeout(() => this.connect(), retryDelayMs);
  }
}
