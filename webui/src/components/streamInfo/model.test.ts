import { describe, expect, it } from "vitest";
import { bucketName, isShownTime, isStackedRow, sourceStatus, splitMetadata } from "./model";

describe("stream cards", () => {
  it.each([
    [{ name: "A", exists: false, lag: 50000 }, "Stream not found"],
    [{ name: "A", error: { code: 500, description: "x" }, lag: 50000 }, "Error"],
    [{ name: "A", lag: 10001 }, "High Lag"],
    [{ name: "A", lag: 10000 }, "Lag"],
    [{ name: "A", lag: 1 }, "Lag"],
    [{ name: "A", lag: 0 }, "Healthy"],
    [undefined, "Healthy"],
  ])("source status of %j", (info, label) => {
    expect(sourceStatus(info).label).toBe(label);
  });

  it("splits user from NATS metadata, sorted by key", () => {
    expect(splitMetadata({ z: "1", "_nats.level": "1", a: "2" })).toEqual({ user: [["a", "2"], ["z", "1"]], nats: [["_nats.level", "1"]] });
    expect(splitMetadata(null)).toEqual({ user: [], nats: [] });
  });

  it("stacks rows over 32 characters and hides zero times", () => {
    expect(isStackedRow("k".repeat(16), "v".repeat(16))).toBe(false);
    expect(isStackedRow("k".repeat(16), "v".repeat(17))).toBe(true);
    expect([isShownTime("0001-01-01T00:00:00Z"), isShownTime("1970-01-01T00:00:00Z"), isShownTime("2024-01-01T00:00:00Z")]).toEqual([false, false, true]);
    expect([bucketName("KV_cfg"), bucketName("ORDERS")]).toEqual(["cfg", "ORDERS"]);
  });
});
