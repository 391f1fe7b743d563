import { describe, expect, it } from "vitest";
import { bucketConfig, DEFAULT_VALUES, domainOfApi, nextBucketValues, previewFileName, validate, valuesFromBucket, type KvFormValues } from "./formModel";

const values = (change: Partial<KvFormValues>): KvFormValues => ({ ...DEFAULT_VALUES, name: "b", ...change });

describe("bucket form values", () => {
  it.each([
    [1073741824, "1073741824"],
    [100_000_000, "100000000"],
    [104_857_600, "104857600"],
    [9007199254740993n, "9007199254740993"],
    [0, ""],
  ])("sends %s bytes as the exact count %j", (bytes, text) => {
    expect(bucketConfig(values({ maxBucketSize: bytes })).max_bucket_size).toBe(text);
  });

  it("shows and sends back the server's 64-bit limits with every digit", () => {
    const v = valuesFromBucket({ name: "KV_big", max_bytes: 9223372036854775807n, max_msg_size: 1024, max_age: 31536000000000001n, subject_delete_marker_ttl: 9007199254740993n }, "edit");
    expect(v).toMatchObject({ maxBucketSize: 9223372036854775807n, ttl: "8760h1ns", markerTtl: "2501h59m59s254ms740µs993ns" });
    expect(validate(v, { mode: "edit", originalMarkerTtl: 9007199254740993n })).toEqual({});
    expect(bucketConfig({ ...v, description: "changed" })).toMatchObject({
      description: "changed",
      max_bucket_size: "9223372036854775807",
      max_value_size: "1024",
      ttl: "8760h1ns",
      limit_marker_ttl: "2501h59m59s254ms740µs993ns",
    });
  });

  it("keeps a mirror's domain that the form does not show when editing", () => {
    const v = valuesFromBucket({ name: "KV_copy", mirror: { name: "KV_orders", external: { api: "$JS.hub.API" } }, max_bytes: -1 }, "edit");
    expect(v.mirror).toEqual({ name: "orders", domain: "hub" });
    expect(bucketConfig(v)).toMatchObject({ mirror_name: "orders", mirror_domain: "hub" });
  });

  it("starts a mirror of orders as orders_mirror without sources and marker TTL", () => {
    const v = valuesFromBucket({ name: "KV_orders", sources: [{ name: "KV_x" }], subject_delete_marker_ttl: 5e9 }, "mirror");
    expect(v).toMatchObject({ name: "orders_mirror", mirror_enabled: true, mirror: { name: "orders", domain: "" }, sources: [], markerTtl: "" });
    expect(valuesFromBucket({ name: "KV_orders" }, "duplicate").name).toBe("");
  });

  it("takes sources, metadata, republish and placement from a bucket", () => {
    const v = valuesFromBucket(
      {
        name: "KV_all",
        sources: [{ name: "KV_a" }, { name: "plain" }],
        metadata: { "_nats.req.level": "0", team: "x" },
        republish: { src: "$KV.all.>", dest: "copy.>", headers_only: true },
        placement: { cluster: "east", tags: ["az:1", "ssd"] },
        compression: "s2",
      },
      "edit",
    );
    expect(v).toMatchObject({
      sources: ["a", "plain"],
      metadata: [{ key: "team", value: "x" }],
      republish_enabled: true,
      republish: { source: "$KV.all.>", destination: "copy.>", headers_only: true },
      cluster: "east",
      tags: "az:1, ssd",
      compression: true,
    });
  });
});

describe("bucket configuration sent", () => {
  it.each([
    ["no sources", [], undefined],
    ["blank sources only", ["", "  "], undefined],
    ["trimmed names without blanks", [" a ", "", "b"], ["a", "b"]],
  ])("sources: %s", (_, sources, sent) => {
    expect(bucketConfig(values({ sources })).sources).toEqual(sent);
  });

  it.each([
    ["none", [], {}],
    ["rows with blank keys dropped, keys trimmed", [{ key: " team ", value: "x" }, { key: " ", value: "lost" }], { team: "x" }],
    ["later row of the same key wins", [{ key: "a", value: "1" }, { key: "a", value: "2" }], { a: "2" }],
  ])("metadata: %s", (_, metadata, sent) => {
    expect(bucketConfig(values({ metadata })).metadata).toEqual(sent);
  });

  const off = { republish_source: "", republish_destination: "", republish_headers: false };
  it.each([
    ["off", false, { source: "a.>", destination: "b.>", headers_only: true }, off],
    ["on without destination", true, { source: "a.>", destination: " ", headers_only: true }, off],
    ["on with both subjects", true, { source: "a.>", destination: "b.{{1}}", headers_only: true }, { republish_source: "a.>", republish_destination: "b.{{1}}", republish_headers: true }],
  ])("republish: %s", (_, republish_enabled, republish, sent) => {
    expect(bucketConfig(values({ republish_enabled, republish }))).toMatchObject(sent);
  });

  it.each([
    [" east ", "east"],
    ["none", ""],
    ["  ", ""],
  ])("cluster %j is sent as %j", (cluster, sent) => expect(bucketConfig(values({ cluster })).cluster).toBe(sent));

  it("splits tags and keeps durations as typed", () => {
    expect(bucketConfig(values({ tags: "az:1, ssd,  ,", ttl: "1h", markerTtl: " " }))).toMatchObject({ tags: ["az:1", "ssd"], ttl: "1h", limit_marker_ttl: "" });
  });
});

describe("bucket form rules", () => {
  it.each([
    [{ name: "" }, "name", "Bucket name is required"],
    [{ name: "a b" }, "name", "Bucket name can only contain letters, numbers, underscores, and hyphens"],
    [{ name: "x".repeat(51) }, "name", "Bucket name must be 50 characters or less"],
    [{ history: 65 }, "history", "History cannot exceed 64"],
    [{ replicas: 0 }, "replicas", "Replicas must be at least 1"],
    [{ ttl: "5 minutes" }, "ttl", "Invalid duration format. Use Go duration format like '1h30m', '45s', '100ms'"],
    [{ mirror_enabled: true }, "mirror.name", "Mirror name is required when mirror is enabled"],
    [{ sources: ["a", ""] }, "sources.1", "Source bucket name is required"],
    [{ republish_enabled: true, republish: { source: "a", destination: "", headers_only: false } }, "republish.source", "Both source and destination are required when republish is enabled"],
    [{ mirror_enabled: true, mirror: { name: "m", domain: "" }, sources: ["s"] }, "mirror_enabled", "Cannot use both mirror and sources at the same time"],
  ])("validates %j", (change, field, message) => expect(validate(values(change))[field]).toBe(message));

  it("refuses to clear a marker TTL once the bucket has one, only when editing", () => {
    const message = "Marker TTL cannot be removed once set. You can update the duration, but cannot clear it.";
    expect(validate(values({ markerTtl: "" }), { mode: "edit", originalMarkerTtl: 5e9 }).markerTtl).toBe(message);
    expect(validate(values({ markerTtl: "10s" }), { mode: "edit", originalMarkerTtl: 5e9 }).markerTtl).toBeUndefined();
    expect(validate(values({ markerTtl: "" }), { mode: "edit", originalMarkerTtl: 0 }).markerTtl).toBeUndefined();
  });
});

describe("form helpers", () => {
  it("starts the next bucket with everything but name and description", () => {
    const v = values({ description: "d", history: 9, sources: ["a"] });
    expect(nextBucketValues(v)).toEqual({ ...v, name: "", description: "" });
  });

  it.each([
    [{ name: "KV_orders" }, "orders-config.json"],
    [{ name: "" }, "kv-bucket-config.json"],
    [null, "kv-bucket-config.json"],
  ])("offers the file name of preview %j as %j", (preview, file) => expect(previewFileName(preview)).toBe(file));

  it("reads the domain of an API prefix", () => {
    expect(domainOfApi("$JS.hub.API")).toBe("hub");
    expect(domainOfApi(undefined)).toBe("");
  });
});
