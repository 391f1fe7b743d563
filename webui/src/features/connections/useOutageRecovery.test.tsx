// @vitest-environment jsdom
import { QueryClient, QueryClientProvider, useQuery } from "@tanstack/react-query";
import { act, cleanup, render } from "@testing-library/react";
import { createStore, Provider } from "jotai";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connectionStatusMapAtom, selectedConnectionIDAtom } from "./state";
import type { ConnectionStatusDetailsDTO } from "./types";
import { RECOVERY_READS_MS, useOutageRecovery } from "./useOutageRecovery";

// No backend in this test: the connection list is the one stored connection,
// and the requests that change something are recorded.
const sent = vi.hoisted(() => [] as string[]);
vi.mock("@/api/api", () => ({
  api: {
    get: async () => [{ id: "c1", name: "cluster" }],
    put: async (path: string) => void sent.push(path),
  },
}));

const STREAM_KEY = ["c1", "streams", "ORDERS"];

// A stream page and its query.
function StreamPage({ ask }: { ask: () => Promise<{ name: string }> }) {
  const stream = useQuery({ queryKey: STREAM_KEY, queryFn: ask, retry: false });
  return <div data-testid="page">{stream.error?.message ?? stream.data?.name ?? "loading"}</div>;
}

function Recovery() {
  useOutageRecovery();
  return null;
}

const status = (s: string): ConnectionStatusDetailsDTO => ({ connection_id: "c1", work_status: { status: s } }) as ConnectionStatusDetailsDTO;

function mount() {
  const store = createStore();
  store.set(selectedConnectionIDAtom, "c1");
  store.set(connectionStatusMapAtom, { c1: status("CONNECTED") });
  // The cluster answers for the stream only while `ready`.
  const cluster = { ready: true, asked: 0 };
  const ask = async () => {
    cluster.asked++;
    if (!cluster.ready) throw new Error("JetStream system temporarily unavailable (10008)");
    return { name: "ORDERS" };
  };
  const qc = new QueryClient();
  const view = render(
    <QueryClientProvider client={qc}>
      <Provider store={store}>
        <Recovery />
        <StreamPage ask={ask} />
      </Provider>
    </QueryClientProvider>,
  );
  return {
    cluster,
    shown: () => view.getByTestId("page").textContent,
    setStatus: (s: string) => act(() => store.set(connectionStatusMapAtom, { c1: status(s) })),
    select: (id: string) => act(() => store.set(selectedConnectionIDAtom, id)),
  };
}

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
// The query cache tells its observers on a timer of its own.
const drawn = () => wait(1);

describe("useOutageRecovery", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    sent.length = 0;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("reads a page that failed at the connection's return again until the cluster answers", async () => {
    const page = mount();
    await drawn();
    expect(page.shown()).toBe("ORDERS");

    page.setStatus("RECONNECTING");
    page.cluster.ready = false;
    page.setStatus("CONNECTED");
    await drawn();
    expect(page.shown()).toBe("JetStream system temporarily unavailable (10008)");

    // The other nodes are back and their leaders elected after 7 s.
    await wait(7_000);
    page.cluster.ready = true;
    await wait(RECOVERY_READS_MS.find((ms) => ms > 7_000)! - 7_000);
    await drawn();
    expect(page.shown()).toBe("ORDERS");
  });

  it("reads the pages at the return and at the set times after it, each time past the backend's cache, then no more", async () => {
    const page = mount();
    await wait(0);
    page.setStatus("RECONNECTING");
    const before = page.cluster.asked;
    page.setStatus("CONNECTED");
    await wait(RECOVERY_READS_MS.at(-1)! + 60_000);
    expect(page.cluster.asked - before).toBe(RECOVERY_READS_MS.length);
    expect(sent).toEqual(RECOVERY_READS_MS.map(() => "/api/cache/clear?connectionID=c1"));
  });

  it.each([
    ["the connection is lost again", (page: ReturnType<typeof mount>) => page.setStatus("RECONNECTING")],
    ["another connection is selected", (page: ReturnType<typeof mount>) => page.select("c2")],
  ])("stops reading when %s", async (_, change) => {
    const page = mount();
    await wait(0);
    page.setStatus("RECONNECTING");
    page.setStatus("CONNECTED");
    await wait(RECOVERY_READS_MS[1]);
    const asked = page.cluster.asked;
    change(page);
    await wait(RECOVERY_READS_MS.at(-1)!);
    expect(page.cluster.asked).toBe(asked);
  });
});
