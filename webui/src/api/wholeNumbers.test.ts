// 64-bit integers through the API layer: requests, answers, socket frames and
// query keys keep every digit.
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "./apiClient";
import { parseFrame } from "./socket";
import { hashQueryKey } from "./queryClient";

describe("socket frames", () => {
  it("are read with their 64-bit integers exact", () => {
    expect(parseFrame('{"sequence":18446744073709551615}')).toEqual({ sequence: 18446744073709551615n });
    expect(parseFrame("not json")).toBeUndefined();
  });
});

describe("the API client", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("sends and reads 64-bit integers exactly", async () => {
    const fetched = vi.fn(async (_url: string, init: RequestInit) => new Response(`{"echo":${String(init.body)},"seq":18446744073709551615}`, { status: 200 }));
    vi.stubGlobal("fetch", fetched);
    const client = new ApiClient({ port: 1 } as ConstructorParameters<typeof ApiClient>[0]);
    const res = await client.put("/api/x", { max_msgs: 9007199254740993n });
    expect(fetched.mock.calls[0][1].body).toBe('{"max_msgs":9007199254740993}');
    expect(res.data).toEqual({ echo: { max_msgs: 9007199254740993n }, seq: 18446744073709551615n });
  });
});

describe("query keys", () => {
  it("hash bigints by their digits, apart from numbers and strings", () => {
    expect(hashQueryKey(["m", { seq: 9007199254740993n }])).toBe(hashQueryKey(["m", { seq: 9007199254740993n }]));
    expect(hashQueryKey(["m", 9007199254740993n])).not.toBe(hashQueryKey(["m", 9007199254740992n]));
    expect(hashQueryKey(["m", 5n])).not.toBe(hashQueryKey(["m", "5"]));
    expect(hashQueryKey(["m", { b: 1, a: 2 }])).toBe(hashQueryKey(["m", { a: 2, b: 1 }]));
  });
});
