import { MutationObserver, QueryObserver, type QueryKey } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { touching, type ChangeMeta } from "./changes";
import { createQueryClient } from "./queryClient";

// No backend in this test: the requests the shared layer sends are recorded.
const sent = vi.hoisted(() => [] as string[]);
vi.mock("./api", () => ({ api: { put: async (path: string) => void sent.push(path) } }));

const LIST: QueryKey = ["c1", "streams", "list", { search: "" }];
const ITEM: QueryKey = ["connections", "c1", "streams", "NEW"];
const OTHER: QueryKey = ["connections", "c1", "streams", "OLD"];
// A change of a stream touches the stream lists and the stream.
const STREAM_CHANGE = touching("c1", (v: { name: string }) => [{ queryKey: ["c1", "streams", "list"] }, { queryKey: ["connections", "c1", "streams", v.name] }]);

// A client with the list, the changed stream and another stream in use; counts
// how often each is read.
function pages() {
  const qc = createQueryClient();
  const reads = new Map<QueryKey, number>();
  const unsubscribe = [LIST, ITEM, OTHER].map((queryKey) => {
    reads.set(queryKey, 0);
    const observer = new QueryObserver(qc, {
      queryKey,
      queryFn: async () => reads.set(queryKey, reads.get(queryKey)! + 1).size,
    });
    return observer.subscribe(() => undefined);
  });
  const change = (outcome: "fails" | "succeeds", meta: ChangeMeta | undefined) =>
    new MutationObserver(qc, {
      mutationFn: async (_: { name: string }) => {
        if (outcome === "fails") throw new Error("the connection to the NATS server was lost before the answer came");
      },
      meta,
    })
      .mutate({ name: "NEW" })
      .catch(() => undefined);
  return { reads: (key: QueryKey) => reads.get(key), change, close: () => unsubscribe.forEach((u) => u()) };
}

describe("changes in the shared query layer", () => {
  afterEach(() => {
    sent.length = 0;
  });

  it("reads what a failed change touches again, past the backend's cache, and nothing else", async () => {
    const p = pages();
    await vi.waitFor(() => expect(p.reads(OTHER)).toBe(1));
    await p.change("fails", STREAM_CHANGE);
    await vi.waitFor(() => expect([p.reads(LIST), p.reads(ITEM)]).toEqual([2, 2]));
    expect(p.reads(OTHER)).toBe(1);
    expect(sent).toEqual(["/api/cache/clear?connectionID=c1"]);
    p.close();
  });

  it.each([
    ["a change that succeeded (its own success handler refreshes)", "succeeds" as const, STREAM_CHANGE],
    ["a failed change that declares nothing", "fails" as const, undefined],
  ])("reads nothing again after %s", async (_, outcome, meta) => {
    const p = pages();
    await vi.waitFor(() => expect(p.reads(OTHER)).toBe(1));
    await p.change(outcome, meta);
    // A failed change after it: once its reads are seen, any of the first
    // change would have been seen too.
    await p.change("fails", STREAM_CHANGE);
    await vi.waitFor(() => expect([p.reads(LIST), p.reads(ITEM)]).toEqual([2, 2]));
    expect(p.reads(OTHER)).toBe(1);
    expect(sent).toEqual(["/api/cache/clear?connectionID=c1"]);
    p.close();
  });
});
