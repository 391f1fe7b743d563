import { describe, expect, it } from "vitest";
import { INVALID_DURATION_MESSAGE } from "@/lib/notation/duration";
import { consumerWireConfig, creationPreview, NEW_CONSUMER, validateConsumer, valuesFromConfig, type ConsumerFormValues } from "./formModel";

const values = (more: Partial<ConsumerFormValues>): ConsumerFormValues => ({ ...NEW_CONSUMER, name: "worker", ...more });

describe("consumer wire form", () => {
  it("sends Max Expires typed in milliseconds as nanoseconds, like the other durations", () => {
    const config = consumerWireConfig(values({ max_expires: "1500", ack_wait: "30s" }));
    expect(config.max_expires).toBe(1_500_000_000);
    expect(config.ack_wait).toBe(30_000_000_000);
  });

  it("reads Max Expires back in milliseconds, so an edit sends what it loaded", () => {
    const loaded = valuesFromConfig({ name: "worker", max_expires: 1_500_000_000, ack_wait: 30_000_000_000 });
    expect(loaded.max_expires).toBe("1500");
    expect(consumerWireConfig(loaded).max_expires).toBe(1_500_000_000);
  });

  it("shows and sends back the server's 64-bit values with every digit", () => {
    const loaded = {
      name: "worker",
      durable_name: "worker",
      deliver_policy: "By Start Sequence",
      opt_start_seq: 18446744073709551615n,
      max_ack_pending: 9007199254740993n,
      max_deliver: 9223372036854775807n,
      max_waiting: 9007199254740995n,
      max_batch: 9007199254740997n,
      max_bytes: 9007199254740999n,
      max_expires: 9007199254741000000n,
      ack_wait: 31536000000000001n,
      inactive_threshold: 9007199254740993n,
      backoff: [9007199254740993n, 1_000_000_000],
    };
    const v = valuesFromConfig(loaded);
    expect(v).toMatchObject({
      opt_start_seq: "18446744073709551615",
      max_ack_pending: "9007199254740993",
      max_deliver: "9223372036854775807",
      max_expires: "9007199254741",
      ack_wait: "8760h1ns",
      inactive_threshold: "2501h59m59s254ms740µs993ns",
      backoff: "2501h59m59s254ms740µs993ns, 1s",
    });
    expect(validateConsumer(v, "S")).toEqual({});
    expect(consumerWireConfig({ ...v, description: "changed" })).toMatchObject({ ...loaded, deliver_policy: "by_start_sequence", description: "changed" });
  });

  it("sends a start time of a past day as UTC without milliseconds", () => {
    const config = consumerWireConfig(values({ deliver_policy: "by_start_time", start_time_date: "2020-01-02", start_time_time: "03:04:05" }));
    expect(config.opt_start_time).toBe(new Date("2020-01-02T03:04:05").toISOString().replace(".000Z", "Z"));
  });

  it("sends a loaded start time back unchanged while its date and time are", () => {
    const loaded = valuesFromConfig({ name: "w", deliver_policy: "by_start_time", opt_start_time: "2024-03-01T08:30:00.123456Z" });
    expect(consumerWireConfig(loaded).opt_start_time).toBe("2024-03-01T08:30:00.123456Z");
    expect(consumerWireConfig({ ...loaded, start_time_date: "2024-03-02" }).opt_start_time).not.toBe("2024-03-01T08:30:00.123456Z");
  });

  it("aligns replicas with the stream as 0 and leaves unset numbers out", () => {
    const config = consumerWireConfig(values({ max_batch: "", max_bytes: "" }));
    expect(config.num_replicas).toBe(0);
    expect(config).not.toHaveProperty("max_batch");
    expect(config).not.toHaveProperty("max_bytes");
  });

  it("reads policies shown as display texts back as their wire values", () => {
    const v = valuesFromConfig({ name: "w", deliver_policy: "By Start Time", ack_policy: "Explicit" });
    expect([v.deliver_policy, v.ack_policy]).toEqual(["by_start_time", "explicit"]);
    expect(valuesFromConfig({ name: "w", deliver_policy: "last_per_subject" }).deliver_policy).toBe("last_per_subject");
  });

  it.each([
    ["the dry run's answer, whose filled-in defaults give way", { name: "w", num_replicas: 1, ack_policy: "explicit", max_waiting: 512 }],
    ["no dry run's answer", undefined],
  ])("previews a creation with what is sent, over %s", (_name, dryRun) => {
    const sent = consumerWireConfig(values({ name: "w", ack_policy: "none" }));
    const shown = creationPreview(sent, dryRun);
    expect(shown).toEqual({ ...(dryRun ?? {}), ...sent });
    expect(shown).toMatchObject({ num_replicas: 0, ack_policy: "none" });
  });

  it("empties the names of a duplicate", () => {
    const v = valuesFromConfig({ name: "worker", durable_name: "worker", deliver_subject: "out" }, true);
    expect([v.name, v.durable_name, v.consumer_type]).toEqual(["", "", "push"]);
  });
});

describe("validateConsumer", () => {
  it.each([
    ["max_ack_pending", "10x", "Max Ack Pending must be a whole number"],
    ["max_expires", "abc", "Max Expires must be a whole number"],
    ["max_bytes", "1.5", "Max Bytes must be a whole number"],
    ["max_waiting", "0", "Max Waiting must be at least 1"],
    ["opt_start_seq", "18446744073709551616", "Start Sequence must be at most 18,446,744,073,709,551,615"],
    ["rate_limit_bps", "18446744073709551616", "Rate Limit must be at most 18,446,744,073,709,551,615"],
    ["max_ack_pending", "9223372036854775808", "Max Ack Pending must be at most 9,223,372,036,854,775,807"],
    ["max_expires", "9223372036855", "Max Expires must be at most 9,223,372,036,854"],
    ["max_deliver", "99999999999999999999", "Max Deliver must be at most 9,223,372,036,854,775,807"],
    ["max_deliver", "0", "Max Deliver must be -1 or at least 1"],
    ["max_deliver", "-5", "Max Deliver must be -1 or at least 1"],
    ["max_deliver", "x", "Max Deliver must be a whole number"],
    ["max_deliver", "1e30", "Max Deliver must be a whole number"],
    ["max_ack_pending", "1e30", "Max Ack Pending must be a whole number"],
  ] as const)("reports an unreadable or too small %s (%j) instead of replacing it", (field, entry, message) => {
    expect(validateConsumer(values({ [field]: entry }), "S")[field]).toBe(message);
  });

  it("accepts the defaults, -1 deliveries and empty optional numbers", () => {
    expect(validateConsumer(values({ max_deliver: "-1", max_batch: "" }), "S")).toEqual({});
  });

  it.each([
    [{ name: "" }, "name", "Consumer name is required"],
    [{ name: "a b" }, "name", "Consumer name can only contain letters, numbers, underscores, and hyphens"],
    [
      { name: "c".repeat(3872) },
      "name",
      "Consumer name is too long (3872 bytes): the subjects it goes into must fit the server's 4096-byte protocol line, which leaves at most 3871 bytes for it",
    ],
    [
      { durable_name: "d".repeat(3872) },
      "durable_name",
      "Consumer name is too long (3872 bytes): the subjects it goes into must fit the server's 4096-byte protocol line, which leaves at most 3871 bytes for it",
    ],
    [{ consumer_type: "push" as const }, "deliver_subject", "Push consumers must have a deliver subject"],
    [{ align_with_stream_replicas: false }, "num_replicas", "Number of replicas is required when not aligning with stream"],
    [{ align_with_stream_replicas: false, num_replicas: "7" }, "num_replicas", "Number of replicas must be between 1 and 5"],
    [{ align_with_stream_replicas: false, num_replicas: "2.5" }, "num_replicas", "Number of replicas must be a whole number"],
  ])("%j → %s", (more, field, message) => {
    expect(validateConsumer(values(more), "S")[field as keyof ConsumerFormValues]).toBe(message);
  });
});

describe("consumer form's further fields", () => {
  it("sends durations, backoff and lists as the server takes them", () => {
    const config = consumerWireConfig(
      values({
        idle_heartbeat: "5s",
        inactive_threshold: "1m",
        backoff: "1s, 5s,10s",
        filter_subjects: "a.1, a.2",
        metadata: [{ key: " team ", value: "core" }],
        replay_policy: "original",
        flow_control: true,
        paused_until: "",
      }),
    );
    expect(config).toMatchObject({
      idle_heartbeat: 5e9,
      inactive_threshold: 60e9,
      backoff: [1e9, 5e9, 10e9],
      filter_subjects: ["a.1", "a.2"],
      metadata: { team: "core" },
      replay_policy: "original",
      flow_control: true,
    });
    expect(config).not.toHaveProperty("paused_until");
  });

  it("leaves empty lists and durations out", () => {
    const config = consumerWireConfig(values({}));
    for (const key of ["filter_subjects", "backoff", "idle_heartbeat", "inactive_threshold", "sample_freq"]) expect(config).not.toHaveProperty(key);
    expect(config.metadata).toEqual({});
  });

  it("reads a loaded configuration back into the same fields", () => {
    const v = valuesFromConfig({
      name: "w",
      backoff: [1e9, 5e9],
      idle_heartbeat: 0,
      inactive_threshold: 60e9,
      filter_subjects: ["a.1", "a.2"],
      metadata: { team: "core" },
      replay_policy: "Original",
      headers_only: true,
    });
    expect([v.backoff, v.idle_heartbeat, v.inactive_threshold, v.filter_subjects, v.replay_policy, v.headers_only]).toEqual(["1s, 5s", "", "1m", "a.1, a.2", "original", true]);
    expect(v.metadata).toEqual([{ key: "team", value: "core" }]);
  });

  it.each([
    [{ idle_heartbeat: "5 sec" }, "idle_heartbeat"],
    [{ inactive_threshold: "x" }, "inactive_threshold"],
    [{ backoff: "1s, soon" }, "backoff"],
  ] as const)("refuses the duration in %j", (more, field) => {
    expect(validateConsumer(values(more), "S")[field]).toBe(INVALID_DURATION_MESSAGE);
  });

  it("requires metadata keys", () => {
    expect(validateConsumer(values({ metadata: [{ key: " ", value: "v" }] }), "S").metadata).toBe("Key is required");
  });
});
