import { describe, expect, it } from "vitest";
import {
  DEFAULT_STREAM_VALUES,
  formValuesToStreamConfig,
  initialFormValues,
  mirrorDirectPossible,
  streamConfigToFormValues,
  type StreamFormValues,
} from "./formModel";
import { stringifyJson } from "@/lib/json";
import { formDataParam } from "@/workspace/useTabForm";
import { localDateAndTime, startTimeErrors, startTimeOf } from "./startTime";
import { readByteCount } from "@/lib/notation/byteSize";
import { nestedErrors, readWholeNumber, validateStreamForm } from "./validation";

const values = (change: Partial<StreamFormValues>): StreamFormValues => ({ ...structuredClone(DEFAULT_STREAM_VALUES), name: "orders", subjects: "a.1", ...change });
const wire = (change: Partial<StreamFormValues>, present?: Record<string, string>) => formValuesToStreamConfig(values(change), present);

describe("form values to the wire", () => {
  it.each([
    ["a.1, a.2", ["a.1", "a.2"]],
    [" a.1 ,, a.2 ,", ["a.1", "a.2"]],
    ["orders.>", ["orders.>"]],
  ])("splits the subjects %j", (subjects, list) => expect(wire({ subjects }).subjects).toEqual(list));

  it("omits subjects that are blank or belong to a mirror", () => {
    expect(wire({ subjects: "  " })).not.toHaveProperty("subjects");
    expect(wire({ stream_type: "mirror", mirror: { ...DEFAULT_STREAM_VALUES.mirror, name: "src" } })).not.toHaveProperty("subjects");
  });

  it.each([
    ["1h30m", 5_400_000_000_000],
    ["100ms", 100_000_000],
    ["-1ns", 0],
    ["", 0],
  ])("sends max age %j as %d ns", (max_age, ns) => expect(wire({ max_age }).max_age).toBe(ns));

  it.each([
    ["max_msgs", undefined, -1],
    ["max_msgs", 0, -1],
    ["max_msgs", 500, 500],
    ["max_consumers", undefined, -1],
    ["max_msgs_per_subject", 3, 3],
    ["max_bytes", 0, -1],
    ["max_bytes", 1_073_741_824, 1_073_741_824],
    ["max_msg_size", 0, -1],
  ] as const)("sends %s %j as %d", (key, value, sent) => expect(wire({ [key]: value })[key]).toBe(sent));

  it.each([
    ["", 0],
    ["2m", 120_000_000_000],
  ])("sends duplicate window %j as %d ns", (duplicate_window, ns) => expect(wire({ duplicate_window }).duplicate_window).toBe(ns));

  it("omits the optional keys the form leaves at their defaults", () => {
    const c = wire({});
    for (const key of ["compression", "persist_mode", "placement", "subject_transform", "republish", "metadata", "subject_delete_marker_ttl", "mirror", "sources"]) {
      expect(c).not.toHaveProperty(key);
    }
    expect(c.consumer_limits).toEqual({});
  });

  it("sends what is set: compression, placement, transforms, republish, marker TTL, consumer limits", () => {
    const c = wire({
      compression: "s2",
      persist_mode: "async",
      placement: { cluster: " east ", tags: "region:us, tier:ssd" },
      subject_transform: { src: "in.*", dest: "out.{{1}}" },
      republish_enabled: true,
      republish: { src: "a.>", dest: "b.>", headers_only: true },
      subject_delete_marker_ttl: "30m",
      consumer_limits: { inactive_threshold: "1h", max_ack_pending: 20 },
    });
    expect(c).toMatchObject({
      compression: "s2",
      persist_mode: "async",
      placement: { cluster: "east", tags: ["region:us", "tier:ssd"] },
      subject_transform: { src: "in.*", dest: "out.{{1}}" },
      republish: { src: "a.>", dest: "b.>", headers_only: true },
      subject_delete_marker_ttl: 1_800_000_000_000,
      consumer_limits: { inactive_threshold: 3_600_000_000_000, max_ack_pending: 20 },
    });
    expect(wire({ republish_enabled: false, republish: { src: "a", dest: "b", headers_only: false } })).not.toHaveProperty("republish");
  });

  it("keeps the edited stream's system metadata and lets a later duplicate key win", () => {
    const c = wire({ metadata: [{ key: "team", value: "a" }, { key: "team", value: "b" }] }, { "_nats.req.level": "1", owner: "gone" });
    expect(c.metadata).toEqual({ team: "b", "_nats.req.level": "1" });
  });

  it("sends a mirror and sources only for their stream type", () => {
    const source = { name: "s1", opt_start_seq: 5, opt_start_time: "", filter_subject: " ", subject_transforms: [], external: undefined };
    expect(wire({ stream_type: "sourced", subjects: "", sources: [source] }).sources).toEqual([{ name: "s1", opt_start_seq: 5, subject_transforms: [] }]);
    expect(wire({ stream_type: "standard", sources: [source] })).not.toHaveProperty("sources");
    const mirror = wire({ stream_type: "mirror", mirror: { name: "src", opt_start_time: "2026-01-02T03:04:05.000Z", filter_subject: "", external: { api: "$JS.hub.API", deliver: "d" } } });
    expect(mirror.mirror).toEqual({ name: "src", opt_start_time: "2026-01-02T03:04:05.000Z", external: { api: "$JS.hub.API", deliver: "d" } });
  });
});

describe("a loaded stream as form values", () => {
  const loaded = {
    name: "orders",
    subjects: ["a.1", "a.2"],
    retention: "limits",
    max_consumers: -1,
    max_msgs: 1000,
    max_bytes: -1,
    max_age: 3_600_000_000_000,
    max_msg_size: 1024,
    max_msgs_per_subject: -1,
    storage: "memory",
    discard: "old",
    num_replicas: 1,
    duplicate_window: 120_000_000_000,
    metadata: { "_nats.level": "1", team: "x" },
    consumer_limits: { max_ack_pending: 10 },
  };

  it("reads limits, switches and durations", () => {
    const v = streamConfigToFormValues(loaded, "edit");
    expect(v).toMatchObject({
      name: "orders",
      subjects: "a.1, a.2",
      max_age_enabled: true,
      max_age: "1h",
      max_msgs_enabled: true,
      max_msgs: 1000,
      max_bytes_enabled: false,
      max_bytes: 0,
      max_msg_size_enabled: true,
      max_msg_size: 1024,
      max_msgs_per_subject_enabled: false,
      max_msgs_per_subject: undefined,
      max_consumers_enabled: false,
      max_consumers: -1,
      duplicate_window: "2m",
      max_ack_pending_enabled: true,
      stream_type: "standard",
      metadata: [{ key: "team", value: "x" }],
    });
  });

  it.each([
    ["duplicate", "orders_copy"],
    ["mirror", "orders_mirror"],
    ["edit", "orders"],
  ] as const)("names the %s form %s", (mode, name) => expect(streamConfigToFormValues(loaded, mode).name).toBe(name));

  it("starts a mirror from the stream with direct access and no sources", () => {
    const v = streamConfigToFormValues({ ...loaded, sources: [{ name: "x" }] }, "mirror");
    expect(v).toMatchObject({ stream_type: "mirror", mirror_direct: true, mirror: { name: "orders" }, sources: [] });
  });

  it.each([
    ["a new mirror of a stream with a window: empty", loaded, "mirror", ""],
    ["an existing mirror: the window it has, so that an update keeps it", { ...loaded, mirror: { name: "origin" } }, "edit", "2m"],
    ["an existing mirror without one: empty", { ...loaded, duplicate_window: 0, mirror: { name: "origin" } }, "edit", ""],
    ["a copy of a mirror: empty", { ...loaded, mirror: { name: "origin" } }, "duplicate", ""],
    ["a copy of a stream with a window: the window", loaded, "duplicate", "2m"],
  ] as const)("starts the duplicate window of %s", (_name, config, mode, want) => {
    const v = streamConfigToFormValues(config, mode);
    expect(v.duplicate_window).toBe(want);
    expect(formValuesToStreamConfig(v).duplicate_window).toBe(want === "" ? 0 : 120_000_000_000);
  });

  it.each([
    ["allows direct gets", true, true],
    ["does not say", undefined, true],
    ["does not allow direct gets", false, false],
  ] as const)("offers Mirror Direct Access on a mirror of an origin that %s", (_name, allowDirect, want) => {
    expect(streamConfigToFormValues({ ...loaded, allow_direct: allowDirect }, "mirror").mirror_direct).toBe(want);
    expect(mirrorDirectPossible({ allow_direct: allowDirect })).toBe(want);
  });

  it("offers Mirror Direct Access for an origin not known here", () => expect(mirrorDirectPossible(undefined)).toBe(true));

  it("sends an unchanged stream back as it came", () => {
    const c = formValuesToStreamConfig(streamConfigToFormValues(loaded, "edit"), loaded.metadata);
    expect(c).toMatchObject({ max_msgs: 1000, max_bytes: -1, max_age: 3_600_000_000_000, max_msg_size: 1024, max_msgs_per_subject: -1, duplicate_window: 120_000_000_000 });
    expect(c.metadata).toEqual(loaded.metadata);
  });

  // The server's 64-bit values beyond 2^53, as the API's reader gives them.
  const big = {
    ...loaded,
    max_msgs: 9007199254740993n,
    max_bytes: 9223372036854775807n,
    max_msgs_per_subject: 9007199254740995n,
    max_consumers: 9007199254740997n,
    max_age: 31536000000000001n,
    duplicate_window: 9007199254740993n,
    subject_delete_marker_ttl: 9007199254740999n,
    first_seq: 18446744073709551615n,
    consumer_limits: { inactive_threshold: 9007199254741001n, max_ack_pending: 9007199254741003n },
    sources: [{ name: "s1", opt_start_seq: 18446744073709551614n }],
  };

  it("shows 64-bit values in the form with every digit", () => {
    const v = streamConfigToFormValues(big, "edit");
    expect(v).toMatchObject({
      max_msgs_enabled: true,
      max_msgs: 9007199254740993n,
      max_bytes: 9223372036854775807n,
      max_msgs_per_subject: 9007199254740995n,
      max_consumers: 9007199254740997n,
      max_age: "8760h1ns",
      duplicate_window: "2501h59m59s254ms740µs993ns",
      first_sequence: 18446744073709551615n,
      consumer_limits: { max_ack_pending: 9007199254741003n },
      sources: [{ opt_start_seq: 18446744073709551614n }],
    });
  });

  it("sends 64-bit values the user did not touch back as they came", () => {
    const values = streamConfigToFormValues(big, "edit");
    const c = formValuesToStreamConfig({ ...values, description: "changed" }, big.metadata);
    expect(c).toMatchObject({
      description: "changed",
      max_msgs: 9007199254740993n,
      max_bytes: 9223372036854775807n,
      max_msgs_per_subject: 9007199254740995n,
      max_consumers: 9007199254740997n,
      max_age: 31536000000000001n,
      duplicate_window: 9007199254740993n,
      subject_delete_marker_ttl: 9007199254740999n,
      first_seq: 18446744073709551615n,
      consumer_limits: { inactive_threshold: 9007199254741001n, max_ack_pending: 9007199254741003n },
      sources: [{ name: "s1", opt_start_seq: 18446744073709551614n }],
    });
    expect(stringifyJson(c)).toContain('"max_msgs":9007199254740993,');
    // The working copy in the tab's params keeps them too.
    expect(initialFormValues("edit", formDataParam(values), undefined)).toEqual(values);
  });

  it("takes a saved working copy before the loaded stream", () => {
    const saved = values({ name: "kept" });
    expect(initialFormValues("edit", saved, loaded).name).toBe("kept");
    expect(initialFormValues("mirror", undefined, undefined).stream_type).toBe("mirror");
    expect(initialFormValues("create", undefined, undefined)).toEqual(DEFAULT_STREAM_VALUES);
  });
});

describe("typed numbers", () => {
  it.each([
    ["", undefined],
    ["42", 42],
    [" -1 ", -1],
    ["1e3", NaN],
    ["12abc", NaN],
    ["1.5", NaN],
    ["9007199254740991", 9007199254740991],
    ["9007199254740993", 9007199254740993n],
    ["99999999999999999999", 99999999999999999999n],
    ["-99999999999999999999", -99999999999999999999n],
  ])("reads the whole number %j as %s", (text, n) => expect(readWholeNumber(text)).toEqual(n));

  it.each([
    ["", 0],
    ["1GiB", 1_073_741_824],
    ["100MB", 100_000_000],
    ["lots", NaN],
    ["1000", NaN],
  ])("reads the byte size %j as %j", (text, n) => expect(readByteCount(text)).toEqual(n));

  it("refuses a number beyond the 64-bit range of its field", () => {
    const errors = validateStreamForm(values({ first_sequence: 2n ** 64n, max_msgs_enabled: true, max_msgs: 2n ** 63n }));
    expect(errors).toMatchObject({ first_sequence: "Must be at most 18,446,744,073,709,551,615", max_msgs: "Must be at most 9,223,372,036,854,775,807" });
    expect(validateStreamForm(values({ first_sequence: 2n ** 63n, max_msgs_enabled: true, max_msgs: 2n ** 63n - 1n }))).toEqual({});
  });

  it("reports an unreadable number instead of sending a default", () => {
    const errors = validateStreamForm(values({ max_msgs_enabled: true, max_msgs: NaN, max_bytes_enabled: true, max_bytes: NaN, num_replicas: NaN }));
    expect(errors).toMatchObject({ max_msgs: "Must be a whole number", max_bytes: 'Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"', num_replicas: "Must be a whole number" });
  });
});

describe("validation", () => {
  const source = { name: "s", opt_start_time: "", filter_subject: "", subject_transforms: [], external: undefined };
  it.each([
    [{ name: "" }, "name", "Stream name is required"],
    [{ name: "a.b" }, "name", "Stream name cannot contain whitespace, dots, asterisks, '>', forward/backward slashes, or non-printable characters"],
    [
      { name: "s".repeat(3873) },
      "name",
      "Stream name is too long (3873 bytes): the subjects it goes into must fit the server's 4096-byte protocol line, which leaves at most 3872 bytes for it",
    ],
    [{ num_replicas: 0 }, "num_replicas", "Replicas must be at least 1"],
    [{ num_replicas: 6 }, "num_replicas", "Replicas cannot exceed 5"],
    [{ max_age: "5x" }, "max_age", "Invalid duration format. Use Go duration format like '1h30m', '45s', '100ms'"],
    [{ max_age: "10ms" }, "max_age", "Max age must be at least 100ms"],
    [{ duplicate_window: "10ms" }, "duplicate_window", "Duplicate window must be at least 100ms"],
    [{ duplicate_window: "2h", max_age: "1h" }, "duplicate_window", "Duplicate window cannot be greater than max message age"],
    [{ subjects: "" }, "subjects", "At least one subject is required"],
    [{ stream_type: "sourced", subjects: "" }, "sources", "At least one source is required for sourced streams"],
    [{ stream_type: "sourced", sources: [source, { ...source, name: " s " }] }, "sources", "Stream names must be unique across all sources"],
    [{ sources: [{ ...source, name: "" }] }, "sources.0.name", "Source stream name is required"],
    [{ sources: [{ ...source, filter_subject: "x", subject_transforms: [{ src: "a", dest: "" }] }] }, "sources.0.filter_subject", "Cannot use both Filter Subject and Subject Transforms simultaneously"],
    [{ sources: [{ ...source, subject_transforms: [{ src: "a", dest: "" }] }] }, "sources.0.subject_transforms.0.dest", "Destination pattern is required"],
    [{ sources: [{ ...source, external: { api: "", deliver: "d" } }] }, "sources.0.external.api", "API prefix is required"],
    [{ metadata: [{ key: "", value: "v" }] }, "metadata.0.key", "Key is required"],
    [{ metadata: [{ key: "_nats.x", value: "v" }] }, "metadata.0.key", 'Keys starting with "_nats." are reserved for system use'],
    [{ stream_type: "mirror" }, "mirror.name", "Source stream name is required for mirror streams"],
    [{ stream_type: "mirror", mirror: { name: "m", filter_subject: "", external: { api: "", deliver: "" } } }, "mirror.external.deliver", "Deliver prefix is required for external mirrors"],
    [{ discard_new_per_subject: true }, "discard_new_per_subject", "This option requires the 'New' discard policy to be selected"],
    [{ discard: "new", discard_new_per_subject: true }, "max_msgs_per_subject", "Max Messages Per Subject must be > 0 when Discard New Per Subject is enabled"],
    [{ allow_rollup_hdrs: true, deny_purge: true }, "allow_rollup_hdrs", "Roll-ups require purge permission. Cannot be enabled when 'Deny Purge' is active"],
    [{ allow_msg_counter: true, allow_direct: false }, "allow_msg_counter", "Message counters require Limits retention and Allow Direct Access to be enabled"],
    [{ allow_msg_schedules: true, stream_type: "sourced", sources: [source] }, "allow_msg_schedules", "Message schedules are not supported on mirror or sourced streams"],
    [{ allow_atomic_publish: true, stream_type: "mirror" }, "allow_atomic_publish", "Atomic publish is not supported on mirror streams"],
    [{ persist_mode: "async", stream_type: "mirror" }, "persist_mode", "Async replication mode is not supported on mirror streams"],
    [{ first_sequence: 0 }, "first_sequence", "Must be at least 1"],
    [{ max_age_enabled: true }, "max_age", "This field is required"],
    [{ max_msgs_enabled: true }, "max_msgs", "This field is required"],
    [{ max_msgs_enabled: true, max_msgs: -5 }, "max_msgs", "Must be at least 1"],
    [{ max_msgs_enabled: true, max_msgs: 0 }, "max_msgs", "Must be at least 1"],
    [{ max_msgs_per_subject_enabled: true, max_msgs_per_subject: -1 }, "max_msgs_per_subject", "Must be at least 1"],
    [{ max_consumers_enabled: true, max_consumers: -3 }, "max_consumers", "Must be at least 1"],
    [{ max_ack_pending_enabled: true, consumer_limits: { max_ack_pending: -2 } }, "consumer_limits.max_ack_pending", "Must be at least 1"],
    [{ max_ack_pending_enabled: true }, "consumer_limits.max_ack_pending", "This field is required"],
  ] as [Partial<StreamFormValues>, string, string][])("refuses %j at %s", (change, path, message) => expect(validateStreamForm(values(change))[path]).toBe(message));

  it("accepts a new stream with a subject, and a sourced stream with sources and no subjects", () => {
    expect(validateStreamForm(values({}))).toEqual({});
    expect(validateStreamForm(values({ stream_type: "sourced", subjects: "", sources: [source] }))).toEqual({});
  });
});

describe("start times", () => {
  it("writes a local date and time as UTC with milliseconds and reads it back", () => {
    const iso = startTimeOf("2026-03-04", "05:06:07.089");
    expect(iso).toBe(new Date(2026, 2, 4, 5, 6, 7, 89).toISOString());
    expect(iso).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(localDateAndTime(iso)).toEqual({ date: "2026-03-04", time: "05:06:07.089" });
    expect(localDateAndTime(undefined)).toEqual({ date: "", time: "" });
  });

  it.each([
    ["", "", {}],
    ["2026-03-04", "", { time: "Both date and time must be provided together" }],
    ["", "01:02:03.000", { date: "Both date and time must be provided together" }],
    ["4.3.2026", "01:02:03.000", { date: "Date must be in YYYY-MM-DD format" }],
    ["2026-03-04", "1:02", { time: "Time must be in HH:MM:SS.mmm format" }],
    ["2026-03-04", "25:00:00.000", { time: "Invalid time values" }],
  ])("checks the pair %j %j", (date, time, errors) => expect(startTimeErrors(date, time)).toEqual(errors));
});

it("nests the messages by path, keeping a list's own message beside its rows' and naming metadata's first", () => {
  expect(nestedErrors({ sources: "At least one", "sources.0.name": "Name", "metadata.1.key": "Key", name: "N" })).toEqual({
    sources: { type: "validate", message: "At least one", 0: { name: { type: "validate", message: "Name" } } },
    metadata: { type: "validate", message: "Key", 1: { key: { type: "validate", message: "Key" } } },
    name: { type: "validate", message: "N" },
  });
});
