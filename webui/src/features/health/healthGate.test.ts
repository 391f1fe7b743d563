import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ReconnectingSocket, type SocketLike } from "@/api/socket";
import { HEALTH_SOCKET, HealthGate, type HealthGateState } from "./healthGate";

// Stands in for the browser WebSocket, which does not exist in this test.
class FakeSocket implements SocketLike {
  readyState = 0;
  onopen: ((ev: unknown) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: unknown) => void) | null = null;
  closed = false;
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  close() {
    if (this.closed) return;
    this.closed = true;
    this.readyState = 3;
    this.onclose?.({});
  }
}

// `early`: a socket made before the gate, handed over for the first attempt.
function setup(early?: FakeSocket) {
  const sockets: FakeSocket[] = early ? [early] : [];
  const states: HealthGateState[] = [];
  const health = new HealthGate((s) => states.push(s), early?.readyState === 1);
  let first: FakeSocket | undefined = early;
  const socket = new ReconnectingSocket(
    async () => {
      if (first) {
        const taken = first;
        first = undefined;
        return taken;
      }
      const s = new FakeSocket();
      sockets.push(s);
      return s;
    },
    HEALTH_SOCKET,
    health,
  );
  health.start();
  socket.start();
  const gate = {
    current: () => health.current(),
    stop: () => {
      health.stop();
      socket.stop();
    },
  };
  return { gate, sockets, states };
}

// Let the socket factory's promise settle, then move fake time.
async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

describe("HealthGate over a fake WebSocket", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows the splash until the socket opens, then the application", async () => {
    const { gate, sockets } = setup();
    await advance(0);
    expect(gate.current()).toEqual({ splash: true, failure: false });
    sockets[0].open();
    expect(gate.current()).toEqual({ splash: false, failure: false });
    await advance(20000);
    expect(gate.current()).toEqual({ splash: false, failure: false });
    gate.stop();
  });

  it("shows the failure 12 s after start when the socket never opened, and recovers when it opens", async () => {
    const { gate, sockets } = setup();
    await advance(11999);
    expect(gate.current().splash).toBe(true);
    await advance(1);
    expect(gate.current()).toEqual({ splash: false, failure: true });
    // Attempts go on: each connecting socket is closed after 3 s, then retried after 1 s.
    expect(sockets.length).toBeGreaterThanOrEqual(3);
    sockets[sockets.length - 1].open();
    expect(gate.current().splash).toBe(false);
    await advance(999);
    expect(gate.current().failure).toBe(true);
    await advance(1);
    expect(gate.current().failure).toBe(false);
    gate.stop();
  });

  it("closes a socket stuck in connecting after 3 s and retries 1 s later", async () => {
    const { gate, sockets } = setup();
    await advance(2999);
    expect(sockets[0].closed).toBe(false);
    await advance(1);
    expect(sockets[0].closed).toBe(true);
    expect(sockets.length).toBe(1);
    await advance(1000);
    expect(sockets.length).toBe(2);
    gate.stop();
  });

  it("shows the failure one second after a close of an open socket", async () => {
    const { gate, sockets } = setup();
    await advance(0);
    sockets[0].open();
    sockets[0].close();
    expect(gate.current()).toEqual({ splash: false, failure: false });
    await advance(999);
    expect(gate.current().failure).toBe(false);
    await advance(1);
    // The reconnect attempt started at the same moment; its refusal shows the failure.
    expect(sockets.length).toBe(2);
    expect(gate.current().failure).toBe(false);
    await advance(5);
    sockets[1].close();
    expect(gate.current().failure).toBe(true);
    // It stays while attempts keep failing, and goes once one opens.
    await advance(1000);
    sockets[2].close();
    await advance(1000);
    sockets[3].open();
    await advance(1000);
    expect(gate.current().failure).toBe(false);
    gate.stop();
  });

  it("never shows the failure for a loss that recovers within a second", async () => {
    const { gate, sockets, states } = setup();
    await advance(0);
    sockets[0].open();
    sockets[0].close();
    await advance(1000); // reconnect attempt
    expect(sockets.length).toBe(2);
    await advance(5);
    sockets[1].open();
    await advance(5000);
    expect(states.some((s) => s.failure)).toBe(false);
    gate.stop();
  });

  describe("with a socket made before the gate", () => {
    const made = (state: "connecting" | "open" | "closed") => {
      const s = new FakeSocket();
      if (state !== "connecting") s.open();
      if (state === "closed") s.close();
      return s;
    };

    it("shows the application from the start when that socket is open, and the failure after its close", async () => {
      const { gate, sockets, states } = setup(made("open"));
      expect(gate.current()).toEqual({ splash: false, failure: false });
      await advance(0);
      sockets[0].close();
      await advance(1000);
      expect(gate.current().failure).toBe(false); // the reconnect attempt decides
      await advance(5);
      sockets[1].close();
      expect(gate.current()).toEqual({ splash: false, failure: true });
      expect(states[0]).toEqual({ splash: false, failure: true });
      gate.stop();
    });

    it("keeps the splash while it connects and hides it when it opens", async () => {
      const { gate, sockets } = setup(made("connecting"));
      await advance(0);
      expect(gate.current().splash).toBe(true);
      sockets[0].open();
      expect(gate.current()).toEqual({ splash: false, failure: false });
      gate.stop();
    });

    it("counts one already closed as a failed attempt and retries a second later", async () => {
      const { gate, sockets } = setup(made("closed"));
      await advance(0);
      expect(gate.current().splash).toBe(true);
      await advance(1000);
      expect(sockets.length).toBe(2);
      sockets[1].open();
      expect(gate.current()).toEqual({ splash: false, failure: false });
      gate.stop();
    });
  });

  it("stops all timers and attempts when stopped", async () => {
    const { gate, sockets } = setup();
    await advance(0);
    gate.stop();
    await advance(30000);
    expect(sockets.length).toBe(1);
    expect(gate.current()).toEqual({ splash: true, failure: false });
  });
});
