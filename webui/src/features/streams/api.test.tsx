// @vitest-environment jsdom
import { QueryClientProvider, QueryObserver, type QueryKey } from "@tanstack/react-query";
import { cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "@/api/apiClient";
import { connectionKeys, streamKeys } from "@/api/queryKeys";
import { createQueryClient } from "@/api/queryClient";
import { useStreamMutations } from "./api";

// No backend in this test: every change of a stream fails as a lost answer
// does, and the cache clear goes through.
const LOST = "the connection to the NATS server was lost before the answer came";
vi.mock("@/api/api", () => ({
  api: {
    put: async (path: string) => {
      if (!path.startsWith("/api/cache/clear")) throw new ApiError(500, { error: LOST }, LOST);
    },
    post: async () => {
      throw new ApiError(500, { error: LOST }, LOST);
    },
  },
}));

// What the explorer, the stream's tab and another stream's tab have in use.
const EXPLORER_LIST = streamKeys.list("c1", { search: "", limit: 2500 });
const STREAM = connectionKeys.stream("c1", "ORDERS");
const STREAM_SETTINGS = streamKeys.settings("c1", "ORDERS");
const OTHER = connectionKeys.stream("c1", "OTHER");

describe("a stream change that failed", () => {
  afterEach(cleanup);

  it.each([
    ["create", (m: ReturnType<typeof useStreamMutations>) => m.create.mutateAsync({ name: "ORDERS" })],
    ["create from a configuration", (m: ReturnType<typeof useStreamMutations>) => m.createFromConfig.mutateAsync({ name: "ORDERS" })],
    ["update", (m: ReturnType<typeof useStreamMutations>) => m.update.mutateAsync({ name: "ORDERS" })],
  ])("reads the stream and the stream lists again after a failed %s", async (_, change) => {
    const qc = createQueryClient();
    const reads = new Map<QueryKey, number>();
    const stops = [EXPLORER_LIST, STREAM, STREAM_SETTINGS, OTHER].map((queryKey) => {
      reads.set(queryKey, 0);
      return new QueryObserver(qc, { queryKey, queryFn: async () => reads.set(queryKey, reads.get(queryKey)! + 1).size }).subscribe(() => undefined);
    });
    const { result } = renderHook(() => useStreamMutations("c1"), { wrapper: ({ children }) => <QueryClientProvider client={qc}>{children}</QueryClientProvider> });
    await vi.waitFor(() => expect([...reads.values()]).toEqual([1, 1, 1, 1]));

    await expect(change(result.current)).rejects.toThrow(LOST);
    await vi.waitFor(() => expect([EXPLORER_LIST, STREAM, STREAM_SETTINGS].map((k) => reads.get(k))).toEqual([2, 2, 2]));
    expect(reads.get(OTHER)).toBe(1);
    stops.forEach((stop) => stop());
  });
});
