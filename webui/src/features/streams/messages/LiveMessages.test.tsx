// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeWebSocket } from "@/lib/fakeWebSocket";
import { LiveMessages } from "./LiveMessages";

vi.mock("@/api/api", () => ({ socketUrl: async (path: string) => `ws://127.0.0.1:1${path}` }));

const NOT_CONNECTED = "fetching messages failed 5 times in a row: not connected: the connection to the NATS server is down";

async function openFeed() {
  const onFrame = vi.fn();
  render(<LiveMessages id="c1" stream="ORDERS" firstPage={[]} lastSeq={0} onFrame={onFrame} />);
  await vi.waitFor(() => expect(FakeWebSocket.made).toHaveLength(1));
  return { socket: FakeWebSocket.made[0], onFrame };
}

const notice = () => screen.queryByTestId("live-messages-stopped");

describe("LiveMessages with a fake WebSocket", () => {
  beforeEach(() => {
    FakeWebSocket.made = [];
    vi.stubGlobal("WebSocket", FakeWebSocket);
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  it("hands frames on and says nothing while the feed runs", async () => {
    const { socket, onFrame } = await openFeed();
    expect(socket.url).toBe("ws://127.0.0.1:1/api/connections/c1/streams/ORDERS/live_messages?subject=&fetchedMessages=0&latestSeq=-1");
    act(() => socket.deliver({ update_mode: "prepend", messages: [{ sequence: 1, subject: "a" }] }));
    await vi.waitFor(() => expect(onFrame).toHaveBeenCalledWith([{ sequence: 1, subject: "a" }]));
    expect(notice()).toBeNull();
  });

  const ends: { how: string; end: (socket: FakeWebSocket) => void; shown: string }[] = [
    { how: "the feed failed (normal close with a reason)", end: (s) => s.end(1000, NOT_CONNECTED), shown: NOT_CONNECTED },
    {
      how: "the feed could not start",
      end: (s) => s.end(1011, "stream not found (10059)"),
      shown: "stream not found (10059)",
    },
    { how: "the socket broke", end: (s) => s.fail(), shown: "the connection to the backend was lost" },
    { how: "the backend ended it without a reason", end: (s) => s.end(1000), shown: "the backend ended the feed" },
  ];
  it.each(ends)("says why the list stopped growing when $how", async ({ end, shown }) => {
    const { socket } = await openFeed();
    act(() => end(socket));
    expect(notice()?.textContent).toBe(`Live messages stopped: ${shown}`);
    expect(FakeWebSocket.made).toHaveLength(1);  // not reopened
  });
});
