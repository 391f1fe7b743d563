import { debounce } from "@/lib/debounce";

export const START_TIMEOUT_MS = 12000;
export const FAILURE_DEBOUNCE_MS = 1000;
export const RECONNECT_DELAY_MS = 1000;
export const CONNECTING_TIMEOUT_MS = 3000;

// What the gate needs of a socket: the browser WebSocket fits.
export interface HealthSocket {
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  close(): void;
}

export interface HealthGateState {
  splash: boolean;
  failure: boolean;
}

// Watches the backend's health socket. The socket carries no data; only whether it
// is open matters. Reconnects without limit; the not-reachable state is set through
// a trailing debounce so that a brief loss never shows it.
export class HealthGate {
  private state: HealthGateState = { splash: true, failure: false };
  private socket: HealthSocket | undefined;
  private wasOpen = false;
  private stopped = false;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  private connectingTimer: ReturnType<typeof setTimeout> | undefined;
  private startTimer: ReturnType<typeof setTimeout> | undefined;
  private connecting = false;
  // The failure debounce ended while a reconnect attempt was still connecting: the
  // outcome of that attempt decides, so a backend that is back within the quiet
  // second never shows the failure.
  private failureAwaitsAttempt = false;
  private readonly requestFailure = debounce((failure: boolean) => {
    if (failure && this.connecting) {
      this.failureAwaitsAttempt = true;
      return;
    }
    this.update({ failure });
  }, FAILURE_DEBOUNCE_MS);

  constructor(
    private readonly openSocket: () => Promise<HealthSocket>,
    private readonly onChange: (s: HealthGateState) => void,
  ) {}

  start(): void {
    this.startTimer = setTimeout(() => {
      if (this.wasOpen) return;
      // The start has taken too long: show the failure at once rather than the
      // application for another debounce second without a backend.
      this.requestFailure.cancel();
      this.update({ splash: false, failure: true });
    }, START_TIMEOUT_MS);
    this.connect();
  }

  stop(): void {
    this.stopped = true;
    clearTimeout(this.startTimer);
    clearTimeout(this.reconnectTimer);
    clearTimeout(this.connectingTimer);
    this.requestFailure.cancel();
    const s = this.socket;
    this.socket = undefined;
    if (s) {
      s.onopen = s.onclose = s.onerror = null;
      s.close();
    }
  }

  current(): HealthGateState {
    return this.state;
  }

  private update(patch: Partial<HealthGateState>) {
    const next = { ...this.state, ...patch };
    if (next.splash === this.state.splash && next.failure === this.state.failure) return;
    this.state = next;
    this.onChange(next);
  }

  private connect() {
    if (this.stopped) return;
    this.connecting = true;
    this.connectingTimer = setTimeout(() => this.socket?.close(), CONNECTING_TIMEOUT_MS);
    this.openSocket().then(
      (socket) => {
        if (this.stopped) {
          socket.close();
          return;
        }
        this.socket = socket;
        socket.onopen = () => this.onOpen();
        socket.onclose = () => this.onClose(socket);
        socket.onerror = () => undefined;
      },
      () => this.onClose(undefined),
    );
  }

  private onOpen() {
    clearTimeout(this.connectingTimer);
    this.connecting = false;
    this.failureAwaitsAttempt = false;
    this.wasOpen = true;
    this.update({ splash: false });
    this.requestFailure(false);
  }

  private onClose(socket: HealthSocket | undefined) {
    if (this.stopped || (socket && socket !== this.socket)) return;
    clearTimeout(this.connectingTimer);
    this.connecting = false;
    this.socket = undefined;
    // The reconnect timer is set before the failure debounce so that, both being due
    // at the same moment, the attempt starts first.
    this.reconnectTimer = setTimeout(() => this.connect(), RECONNECT_DELAY_MS);
    if (this.failureAwaitsAttempt) {
      this.failureAwaitsAttempt = false;
      this.requestFailure.cancel();
      this.update({ failure: true });
      return;
    }
    if (this.wasOpen) {
      this.update({ splash: false });
      this.requestFailure(true);
    }
  }
}
