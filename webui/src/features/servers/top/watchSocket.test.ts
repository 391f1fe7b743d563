import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SocketLike } from "@/api/socket";
import { STOP_WAIT_MS, WatchSocket } from "./watchSocket";

// Stands in for the browser WebSocket, which does not exist in this test.
class FakeSocket implements SocketLike {
  onopen: ((ev: unknown) => void) | null = null;
  onclose: ((ev: { code?: number }) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  closed = false;
  deliver(frame: unknown[]) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  serverClose(code: number) {
    this.closed = true;
    this.onclose?.({ code });
  }
  close() {
    this.closed = true;
  }
}

const CONNECTION = [{ type: "connection", server_id: "", data: { activity_id: "watch-1", status: "connected" } }];
const UPDATE = [{ type: "error", server_id: "s1", data: {} }];

function setup() {
  const socket = new FakeSocket();
  const frames: unknown[] = [];
  const closes: number[] = [];
  const stopped: string[] = [];
  let answerStop: () => void = () => undefined;
  const watch = new WatchSocket(
    async () => socket,
    { onOpen: () => undefined, onFrame: (f) => frames.push(f), onClose: (c) => closes.push(c) },
    (id) => {
      stopped.push(id);
      return new Promise<void>((resolve) => (answerStop = resolve));
    },
  );
  watch.start();
  return { socket, watch, frames, closes, stopped, answerStop: () => answerStop() };
}

describe("WatchSocket (fake WebSocket, fake timers)", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("stopped before the socket named its watch, stops that watch once it is named", async () => {
    const t = setup();
    await vi.advanceTimersByTimeAsync(0);
    let done = false;
    void t.watch.stop().then(() => (done = true));
    expect(t.socket.closed).toBe(false);
    t.socket.deliver(CONNECTION);
    t.socket.deliver(UPDATE);
    expect(t.stopped).toEqual(["watch-1"]);
    expect(t.frames).toEqual([]);
    t.answerStop();
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    expect(t.socket.closed).toBe(true);
    expect(t.closes).toEqual([]);
  });

  it("stopped while the socket is still being made, waits for it and its first message", async () => {
    const t = setup();
    const done = t.watch.stop();
    await vi.advanceTimersByTimeAsync(0);
    t.socket.deliver(CONNECTION);
    t.answerStop();
    await done;
    expect(t.stopped).toEqual(["watch-1"]);
    expect(t.socket.closed).toBe(true);
  });

  it("stopped after the name arrived, stops the watch at once", async () => {
    const t = setup();
    await vi.advanceTimersByTimeAsync(0);
    t.socket.deliver(CONNECTION);
    expect(t.frames).toEqual([CONNECTION]);
    void t.watch.stop();
    expect(t.stopped).toEqual(["watch-1"]);
    expect(t.socket.closed).toBe(true);
  });

  it.each([
    ["the socket closes first", (t: ReturnType<typeof setup>) => t.socket.serverClose(1011)],
    ["no name comes in time", () => vi.advanceTimersByTime(STOP_WAIT_MS)],
  ])("a stop ends without a request when %s", async (_, end) => {
    const t = setup();
    await vi.advanceTimersByTimeAsync(0);
    let done = false;
    void t.watch.stop().then(() => (done = true));
    end(t);
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    expect(t.stopped).toEqual([]);
    expect(t.socket.closed).toBe(true);
    expect(t.closes).toEqual([]);
  });

  it("close ends the socket and leaves the watch running", async () => {
    const t = setup();
    await vi.advanceTimersByTimeAsync(0);
    t.socket.deliver(CONNECTION);
    t.watch.close();
    expect(t.socket.closed).toBe(true);
    expect(t.stopped).toEqual([]);
  });

  it("passes on frames and close codes while in use", async () => {
    const t = setup();
    await vi.advanceTimersByTimeAsync(0);
    t.socket.deliver(CONNECTION);
    t.socket.deliver(UPDATE);
    t.socket.serverClose(4404);
    expect(t.frames).toEqual([CONNECTION, UPDATE]);
    expect(t.closes).toEqual([4404]);
  });

  it("passes on 64-bit counters digit for digit", async () => {
    const t = setup();
    await vi.advanceTimersByTimeAsync(0);
    t.socket.onmessage?.({ data: '[{"type":"error","server_id":"s1","data":{"in_msgs":18446744073709551615,"mem":1024}}]' });
    expect(t.frames).toEqual([[{ type: "error", server_id: "s1", data: { in_msgs: 18446744073709551615n, mem: 1024 } }]]);
  });
});
