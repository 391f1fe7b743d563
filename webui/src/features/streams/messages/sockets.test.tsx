// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeWebSocket } from "@/lib/fakeWebSocket";
import { useLiveTraffic } from "./sockets";

vi.mock("@/api/api", () => ({ socketUrl: async (path: string) => `ws://127.0.0.1:1${path}` }));

const rates = (frame: ReturnType<typeof useLiveTraffic>) => [frame?.msgs_per_second, frame?.bytes_per_second];

describe("useLiveTraffic with a fake WebSocket", () => {
  beforeEach(() => {
    FakeWebSocket.made = [];
    vi.stubGlobal("WebSocket", FakeWebSocket);
  });
  afterEach(() => vi.unstubAllGlobals());

  it("shows each frame's rates, and none once the socket has closed", async () => {
    const { result } = renderHook(() => useLiveTraffic("c1", "ORDERS"));
    await vi.waitFor(() => expect(FakeWebSocket.made).toHaveLength(1));
    const socket = FakeWebSocket.made[0];
    expect(socket.url).toBe("ws://127.0.0.1:1/api/connections/c1/streams/ORDERS/live_traffic");
    const state = { messages: 20606, bytes: 2_100_000, consumer_count: 0 };
    act(() => socket.deliver({ state, msgs_per_second: 20606, bytes_per_second: 2_100_000 }));
    expect(rates(result.current)).toEqual([20606, 2_100_000]);
    act(() => socket.deliver({ state, msgs_per_second: 0, bytes_per_second: 0 }));
    expect(rates(result.current)).toEqual([0, 0]);

    act(() => socket.deliver({ state, msgs_per_second: 1, bytes_per_second: 30 }));
    act(() => socket.onclose?.({ code: 1011, wasClean: true }));
    expect(rates(result.current)).toEqual([0, 0]);
    expect(result.current?.state).toEqual(state);
  });
});
