// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeWebSocket } from "@/lib/fakeWebSocket";
import { connectionStatusMapAtom } from "./state";
import { STATUS_SOCKET, useStatusSocket } from "./useStatusSocket";

vi.mock("@/api/api", () => ({ socketUrl: async (path: string) => `ws://127.0.0.1:1${path}` }));

function StatusSocket() {
  useStatusSocket();
  return null;
}

function mount() {
  const store = createStore();
  const view = render(
    <StrictMode>
      <Provider store={store}>
        <StatusSocket />
      </Provider>
    </StrictMode>,
  );
  return { store, view, live: () => FakeWebSocket.made.filter((s) => !s.closed) };
}

describe("useStatusSocket with a fake WebSocket and fake timers", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeWebSocket.made = [];
    vi.stubGlobal("WebSocket", FakeWebSocket);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("keeps one socket open when the component mounts twice (strict mode)", async () => {
    const { store, view, live } = mount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(live()).toHaveLength(1);
    expect(live()[0].url).toBe("ws://127.0.0.1:1/api/connection-status");
    act(() => live()[0].onmessage?.({ data: JSON.stringify({ connection_id: "c1", work_status: { status: "CONNECTED" } }) }));
    expect(store.get(connectionStatusMapAtom).c1?.work_status?.status).toBe("CONNECTED");
    view.unmount();
    expect(live()).toHaveLength(0);
  });

  it("stops reopening after 20 failures in a row", async () => {
    const { view, live } = mount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    const opened = FakeWebSocket.made.length;
    for (let i = 0; i < 30; i++) {
      act(() => live()[0]?.fail());
      await act(() => vi.advanceTimersByTimeAsync(STATUS_SOCKET.retryDelayMs));
    }
    expect(FakeWebSocket.made.length - opened).toBe(20);
    expect(live()).toHaveLength(0);
    view.unmount();
  });
});
