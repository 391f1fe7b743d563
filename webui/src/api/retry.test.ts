import { describe, expect, it } from "vitest";
import { ApiError, NOT_CONNECTED_TEXT } from "./apiClient";
import { createQueryClient } from "./queryClient";
import { isMissing, retryUnlessFinal } from "./retry";

const failure = (status: number, text: string) => new ApiError(status, { type: "TECHNICAL_ERROR", error: text }, text);

describe("retrying queries", () => {
  it("tells the backend's answers for something that does not exist", () => {
    for (const text of [
      'object store "photos" not found',
      "failed to fetch objects: failed to get bucket: object store \"photos\" not found",
      "failed to load stream KV_cfg: stream not found (10059)",
      "failed to get jetstream kv: Not Found",
      "consumer not found (10014)",
    ]) {
      expect(isMissing(failure(500, text)), text).toBe(true);
    }
    expect(isMissing(failure(404, "gone"))).toBe(true);
    for (const text of ["nats: timeout", "no active connection found for id 1", "JetStream not enabled on server"]) {
      expect(isMissing(failure(500, text)), text).toBe(false);
    }
    expect(isMissing(new Error("not found"))).toBe(false);
  });

  it("asks once for something that does not exist or while the connection is down, and again for other failures", async () => {
    const retry = retryUnlessFinal(3);
    expect(retry(0, failure(500, "stream not found (10059)"))).toBe(false);
    expect(retry(2, failure(500, "nats: timeout"))).toBe(true);
    expect(retry(3, failure(500, "nats: timeout"))).toBe(false);
    expect(retry(0, failure(500, `failed to list streams: ${NOT_CONNECTED_TEXT}`))).toBe(false);

    const qc = createQueryClient();
    const calls = { missing: 0, timeout: 0 };
    const ask = (kind: keyof typeof calls, text: string) =>
      qc.fetchQuery({
        queryKey: [kind],
        retryDelay: 0,
        queryFn: () => {
          calls[kind] += 1;
          throw failure(500, text);
        },
      });
    await expect(ask("missing", 'object store "photos" not found')).rejects.toThrow("not found");
    await expect(ask("timeout", "nats: timeout")).rejects.toThrow("timeout");
    expect(calls).toEqual({ missing: 1, timeout: 4 });
  });
});
