import { describe, expect, it } from "vitest";
import { payloadText, permissionRows, tierTabs, usage, type Tier } from "./model";

const tier = (streams: number, max_streams: number): Tier => ({
  streams,
  consumers: 0,
  storage: 0,
  memory: 0,
  limits: { max_streams, max_consumers: -1, max_storage: -1, max_memory: -1, storage_max_stream_bytes: -1, memory_max_stream_bytes: -1, max_bytes_required: false, max_ack_pending: -1 },
});

describe("account page model", () => {
  it.each([
    [3, 10, "3 / 10 (30.0%)", 30],
    [3, -1, "3 / unlimited", undefined],
    [5, 0, "5 / 0 (0.0%)", 0],
  ])("reads %d used of %d as %s", (used, limit, text, percent) => {
    expect(usage(used, limit)).toEqual(percent === undefined ? { text } : { text, percent });
  });

  it.each([
    [-1, "---"],
    [1048576, "1.0 MB"],
  ])("writes a payload limit of %d as %s", (n, text) => {
    expect(payloadText(n).replace(/\u00a0/g, " ")).toBe(text);
  });

  it("lists only non-empty permissions with sorted subjects", () => {
    expect(permissionRows({ publish: { allow: ["b", "a"], deny: [] }, subscribe: { deny: ["x"] } })).toEqual([
      { label: "Publish: Allow", subjects: ["a", "b"] },
      { label: "Subscribe: Deny", subjects: ["x"] },
    ]);
    expect(permissionRows(null)).toEqual([]);
  });

  it("shows the account's tier without tiers and each tier with them", () => {
    expect(tierTabs({ tier: tier(1, 2), tiers: null }).map((t) => t.name)).toEqual([""]);
    expect(tierTabs({ tier: tier(1, 2), tiers: { R1: tier(1, 2), R3: tier(0, 2) } }).map((t) => t.name)).toEqual(["R1", "R3"]);
  });
});
