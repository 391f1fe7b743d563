import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CLOSE_NORMAL, ReconnectingSocket, type SocketLike, type SocketOptions } from "./socket";

// Stands in for the browser WebSocket, which does not exist in this test.
class FakeSocket implements SocketLike {
  onopen: ((ev: unknown) => void) | null = null;
  onclose: ((ev: { code?: number; wasClean?: boolean }) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  closed = false;
  sent: string[] = [];
  send(data: string) {
    this.sent.push(data);
  }
  open() {
    this.onopen?.({});
  }
  serverClose(code: number) {
    this.closed = true;
    this.onclose?.({ code, wasClean: true });
  }
  fail() {
    this.closed = true;
    this.onerror?.({});
    this.onclose?.({ code: 1006, wasClean: false });
  }
  close() {
    this.closed = true;
  }
}

function setup(options: SocketOptions) {
  const sockets: FakeSocket[] = [];
  const messages: unknown[] = [];
  const closes: boolean[] = [];
  const socket = new ReconnectingSocket(
    async () => {
      const s = new FakeSocket();
      sockets.push(s);
      return s;
    },
    options,
    { onMessage: (d) => messages.push(d), onClose: (c) => closes.push(c.failed) },
  );
  return { socket, sockets, messages, closes, last: () => sockets[sockets.length - 1] };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

// Reopened up to 20 times, 5 s apart, after a failure; a normal close ends it.
const RECONNECTING: SocketOptions = { retryDelayMs: 5000, maxRetries: 20, retryAfterNormalClose: false };

describe("ReconnectingSocket that reconnects after failures (fake WebSocket, fake timers)", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("gives up after 20 failed reconnects in a row", async () => {
    const { socket, sockets, last } = setup(RECONNECTING);
    socket.start();
    await settle();
    for (let i = 0; i < 25; i++) {
      last().fail();
      await vi.advanceTimersByTimeAsync(RECONNECTING.retryDelayMs);
    }
    expect(sockets.length).toBe(1 + 20);
    socket.stop();
  });

  it("starts counting again after an open", async () => {
    const { socket, sockets, last } = setup(RECONNECTING);
    socket.start();
    await settle();
    for (let i = 0; i < 15; i++) {
      last().fail();
      await vi.advanceTimersByTimeAsync(RECONNECTING.retryDelayMs);
    }
    last().open();
    for (let i = 0; i < 25; i++) {
      last().fail();
      await vi.advanceTimersByTimeAsync(RECONNECTING.retryDelayMs);
    }
    expect(sockets.length).toBe(1 + 15 + 20);
    socket.stop();
  });

  it.each([
    ["a normal close ends it", (s: FakeSocket) => s.serverClose(CLOSE_NORMAL), 1, [false]],
    ["a close for an internal error reconnects", (s: FakeSocket) => s.serverClose(1011), 2, [true]],
    ["a lost connection reconnects", (s: FakeSocket) => s.fail(), 2, [true]],
  ])("%s", async (_, close, socketCount, closes) => {
    const setupResult = setup(RECONNECTING);
    setupResult.socket.start();
    await settle();
    setupResult.last().open();
    close(setupResult.last());
    await vi.advanceTimersByTimeAsync(RECONNECTING.retryDelayMs);
    expect(setupResult.sockets.length).toBe(socketCount);
    expect(setupResult.closes).toEqual(closes);
    setupResult.socket.stop();
  });

  it("opens one socket however often it is started", async () => {
    const { socket, sockets } = setup(RECONNECTING);
    socket.start();
    socket.start();
    await settle();
    expect(sockets.length).toBe(1);
    socket.stop();
  });

  it("closes a socket that arrives after the stop, and opens no other", async () => {
    const { socket, sockets } = setup(RECONNECTING);
    socket.start();
    socket.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sockets.map((s) => s.closed)).toEqual([true]);
  });

  it("passes on messages of the current socket only", async () => {
    const { socket, messages, last } = setup(RECONNECTING);
    socket.start();
    await settle();
    const first = last();
    first.open();
    first.onmessage?.({ data: "a" });
    first.fail();
    await vi.advanceTimersByTimeAsync(RECONNECTING.retryDelayMs);
    first.onmessage?.({ data: "stale" });
    last().onmessage?.({ data: "b" });
    expect(messages).toEqual(["a", "b"]);
    socket.stop();
  });
});

// A run's socket: never reopened, it writes the run's request once open and reports its errors.
const ONCE: SocketOptions = { retryDelayMs: 0, maxRetries: 0, retryAfterNormalClose: false };

describe("ReconnectingSocket used for one run (fake WebSocket, fake timers)", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("writes only while a socket is open", async () => {
    const { socket, last } = setup(ONCE);
    expect(socket.send("early")).toBe(false);
    socket.start();
    await settle();
    expect(socket.send("connecting")).toBe(false);
    last().open();
    expect(socket.send("request")).toBe(true);
    last().serverClose(CLOSE_NORMAL);
    expect(socket.send("late")).toBe(false);
    expect(last().sent).toEqual(["request"]);
  });

  it.each([
    ["a socket error", async (s: ReconnectingSocket, last: () => FakeSocket) => {
      s.start();
      await settle();
      last().fail();
    }],
    ["a socket that cannot be made", async (s: ReconnectingSocket) => {
      s.start();
      await settle();
    }, true],
  ])("reports %s, then a failed close", async (_, happen, cannotOpen = false) => {
    const events: string[] = [];
    const sockets: FakeSocket[] = [];
    const socket = new ReconnectingSocket(
      async () => {
        if (cannotOpen) throw new Error("no address");
        const s = new FakeSocket();
        sockets.push(s);
        return s;
      },
      ONCE,
      { onError: () => events.push("error"), onClose: (c) => events.push(c.failed ? "failed" : "closed") },
    );
    await happen(socket, () => sockets[sockets.length - 1]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(events).toEqual(["error", "failed"]);
    socket.stop();
  });
});
