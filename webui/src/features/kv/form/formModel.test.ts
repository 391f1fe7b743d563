import { describe, expect, it } from "vitest";
import { bucketConfig, DEFAULT_VALUES, domainOfApi, sortedJson, validate, valuesFromBucket } from "./formModel";

describe("bucket form values", () => {
  it.each([
    [1073741824, "1073741824"],
    [100_000_000, "100000000"],
    [104_857_600, "104857600"],
    [0, ""],
  ])("sends %d bytes as the exact count %j", (bytes, text) => {
    expect(bucketConfig({ ...DEFAULT_VALUES, name: "b", maxBucketSize: bytes }).max_bucket_size).toBe(text);
  });

  it("keeps a mirror's domain that the form does not show when editing", () => {
    const values = valuesFromBucket({ name: "KV_copy", mirror: { name: "KV_orders", external: { api: "$JS.hub.API" } }, max_bytes: -1 }, "edit");
    expect(values.mirror).toEqual({ name: "orders", domain: "hub" });
    expect(bucketConfig(values)).toMatchObject({ mirror_name: "orders", mirror_domain: "hub" });
  });

  it("starts a mirror of orders as orders_mirror without sources and marker TTL", () => {
    const v = valuesFromBucket({ name: "KV_orders", sources: [{ name: "KV_x" }], subject_delete_marker_ttl: 5e9 }, "mirror");
    expect(v).toMatchObject({ name: "orders_mirror", mirror_enabled: true, mirror: { name: "orders", domain: "" } });
    expect(v.kept.sources).toEqual([]);
    expect(v.kept.markerTtl).toBe("");
    expect(valuesFromBucket({ name: "KV_orders" }, "duplicate").name).toBe("");
  });

  it("drops the server's own metadata keys", () => {
    expect(valuesFromBucket({ name: "KV_a", metadata: { "_nats.req.level": "0", team: "x" } }, "edit").kept.metadata).toEqual({ team: "x" });
  });

  it.each([
    [{ name: "" }, "name", "Bucket name is required"],
    [{ name: "a b" }, "name", "Bucket name can only contain letters, numbers, underscores, and hyphens"],
    [{ name: "a", history: 65 }, "history", "History cannot exceed 64"],
    [{ name: "a", replicas: 0 }, "replicas", "Replicas must be at least 1"],
    [{ name: "a", mirror_enabled: true }, "mirror", "Mirror name is required when mirror is enabled"],
  ])("validates %j", (change, field, message) => expect(validate({ ...DEFAULT_VALUES, ...change })[field]).toBe(message));

  it("reads the domain of an API prefix and sorts JSON keys", () => {
    expect(domainOfApi("$JS.hub.API")).toBe("hub");
    expect(domainOfApi(undefined)).toBe("");
    expect(sortedJson({ b: 1, a: { d: 1, c: 2 } })).toBe('{\n  "a": {\n    "c": 2,\n    "d": 1\n  },\n  "b": 1\n}');
  });
});
