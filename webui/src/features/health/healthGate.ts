import type { SocketListener, SocketOptions } from "@/api/socket";
import { debounce } from "@/lib/debounce";
import { takeEarlyHealthSocket } from "./earlyHealthSocket";

export const START_TIMEOUT_MS = 12000;
export const FAILURE_DEBOUNCE_MS = 1000;
export const RECONNECT_DELAY_MS = 1000;
export const CONNECTING_TIMEOUT_MS = 3000;

// The health socket carries no data; only whether it is open matters. It
// reconnects without limit.
export const HEALTH_SOCKET: SocketOptions = {
  retryDelayMs: RECONNECT_DELAY_MS,
  connectingTimeoutMs: CONNECTING_TIMEOUT_MS,
  retryAfterNormalClose: true,
  takeFirstSocket: takeEarlyHealthSocket,
};

export interface HealthGateState {
  splash: boolean;
  failure: boolean;
}

// Turns the health socket's opens and closes into what the window shows: the
// splash until the first open, then the application, or the not-reachable state,
// set through a trailing debounce so that a brief loss never shows it.
export class HealthGate implements SocketListener {
  private state: HealthGateState = { splash: true, failure: false };
  private wasOpen = false;
  private stopped = false;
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

  // `openAlready`: the socket was open before the gate was made.
  constructor(
    private readonly onChange: (s: HealthGateState) => void,
    openAlready = false,
  ) {
    if (openAlready) {
      this.wasOpen = true;
      this.state = { splash: false, failure: false };
    }
  }

  start(): void {
    this.stopped = false;
    this.startTimer = setTimeout(() => {
      if (this.wasOpen) return;
      // The start has taken too long: show the failure at once rather than the
      // application for another debounce second without a backend.
      this.requestFailure.cancel();
      this.update({ splash: false, failure: true });
    }, START_TIMEOUT_MS);
  }

  stop(): void {
    this.stopped = true;
    clearTimeout(this.startTimer);
    this.requestFailure.cancel();
  }

  current(): HealthGateState {
    return this.state;
  }

  onConnecting(): void {
    this.connecting = true;
  }

  onOpen(): void {
    if (this.stopped) return;
    this.connecting = false;
    this.failureAwaitsAttempt = false;
    this.wasOpen = true;
    this.update({ splash: false });
    this.requestFailure(false);
  }

  onClose(): void {
    if (this.stopped) return;
    this.connecting = false;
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

  private update(patch: Partial<HealthGateState>) {
    const next = { ...this.state, ...patch };
    if (next.splash === this.state.splash && next.failure === this.state.failure) return;
    this.state = next;
    this.onChange(next);
  }
}
