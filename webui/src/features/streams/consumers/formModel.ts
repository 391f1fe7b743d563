import { durationToNanos, formatDurationForField, INVALID_DURATION_MESSAGE, isValidDuration } from "@/lib/notation/duration";
import { subjectNamesError } from "@/lib/subjectNames";
import { INT64_MAX, isWholeNumber, multiplyWhole, parseWholeNumber, UINT64_MAX, type WholeNumber } from "@/lib/wholeNumber";

// The consumer form's values. Number fields hold the text as typed, so that an
// unreadable entry is reported instead of silently replaced, and a loaded
// 64-bit value keeps all its digits.
export interface ConsumerFormValues {
  name: string;
  description: string;
  durable_name: string;
  consumer_type: "pull" | "push";
  ack_policy: string;
  ack_wait: string;
  deliver_policy: string;
  deliver_subject: string;
  deliver_group: string;
  filter_subject: string;
  max_ack_pending: string;
  max_deliver: string;
  max_waiting: string;
  opt_start_seq: string;
  start_time_date: string;
  start_time_time: string;
  // The loaded start time, sent back unchanged while its date and time are.
  opt_start_time: string;
  rate_limit_bps: string;
  max_batch: string;
  // Milliseconds, as the field is labelled.
  max_expires: string;
  max_bytes: string;
  num_replicas: string;
  align_with_stream_replicas: boolean;
  // Comma-separated subjects.
  filter_subjects: string;
  // Comma-separated durations.
  backoff: string;
  replay_policy: string;
  idle_heartbeat: string;
  inactive_threshold: string;
  flow_control: boolean;
  headers_only: boolean;
  mem_storage: boolean;
  direct: boolean;
  sample_freq: string;
  paused_until: string;
  metadata: MetadataRow[];
}

// The fields as the form labels them.
export const CONSUMER_FIELD_LABELS: Record<string, string> = {
  name: "Consumer Name",
  description: "Description",
  durable_name: "Durable Name",
  consumer_type: "Consumer Type",
  ack_policy: "Acknowledgment Policy",
  ack_wait: "Ack Wait",
  deliver_policy: "Deliver Policy",
  deliver_subject: "Deliver Subject",
  deliver_group: "Deliver Group",
  filter_subject: "Filter Subject",
  filter_subjects: "Filter Subjects",
  max_ack_pending: "Max Ack Pending",
  max_deliver: "Max Deliver",
  max_waiting: "Max Waiting",
  opt_start_seq: "Start Sequence",
  start_time_date: "Start Time - Date",
  start_time_time: "Start Time",
  opt_start_time: "Start Time",
  rate_limit_bps: "Rate Limit (bps)",
  max_batch: "Max Batch",
  max_expires: "Max Expires (ms)",
  max_bytes: "Max Bytes",
  num_replicas: "Number of Replicas",
  align_with_stream_replicas: "Align with Stream Replicas",
  backoff: "Backoff Delays",
  replay_policy: "Replay Policy",
  idle_heartbeat: "Idle Heartbeat",
  inactive_threshold: "Inactive Threshold",
  flow_control: "Flow Control",
  headers_only: "Headers Only",
  mem_storage: "Memory Storage",
  direct: "Direct Get",
  sample_freq: "Sample Frequency",
  paused_until: "Paused Until",
  metadata: "Metadata",
};

export interface MetadataRow {
  key: string;
  value: string;
}

export const NEW_CONSUMER: ConsumerFormValues = {
  name: "",
  description: "",
  durable_name: "",
  consumer_type: "pull",
  ack_policy: "explicit",
  ack_wait: "30s",
  deliver_policy: "all",
  deliver_subject: "",
  deliver_group: "",
  filter_subject: "",
  max_ack_pending: "1000",
  max_deliver: "-1",
  max_waiting: "512",
  opt_start_seq: "",
  start_time_date: "",
  start_time_time: "",
  opt_start_time: "",
  rate_limit_bps: "",
  max_batch: "",
  max_expires: "",
  max_bytes: "",
  num_replicas: "",
  align_with_stream_replicas: true,
  filter_subjects: "",
  backoff: "",
  replay_policy: "instant",
  idle_heartbeat: "",
  inactive_threshold: "",
  flow_control: false,
  headers_only: false,
  mem_storage: false,
  direct: false,
  sample_freq: "",
  paused_until: "",
  metadata: [],
};

// Comma-separated entries, trimmed, without empty ones.
export const splitList = (t: string) =>
  t
    .split(",")
    .map((x) => x.trim())
    .filter(Boolean);

const durationText = (ns: unknown) => (isWholeNumber(ns) && ns !== 0 ? formatDurationForField(ns) : "");

type Config = Record<string, unknown>;
const NS_PER_MS = 1_000_000;

// Nanoseconds as milliseconds, exactly: a fraction is written out in full.
function millisText(ns: WholeNumber): string {
  const whole = BigInt(ns) / BigInt(NS_PER_MS);
  const rest = BigInt(ns) % BigInt(NS_PER_MS);
  return rest === 0n ? String(whole) : `${whole}.${String(rest).padStart(6, "0").replace(/0+$/, "")}`;
}

const text = (v: unknown) => (v === undefined || v === null ? "" : String(v));
// The backend shows policies as display texts ("By Start Time"); the form and
// the wire use "by_start_time".
const policy = (v: unknown, fallback: string) => text(v).trim().toLowerCase().replace(/\s+/g, "_") || fallback;
const pad = (n: number) => String(n).padStart(2, "0");

const localDateAndTime = (d: Date) => ({
  date: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`,
  time: `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`,
});

// The form's values of a loaded configuration; a duplicate loses its names.
export function valuesFromConfig(c: Config, duplicate = false): ConsumerFormValues {
  const start = typeof c.opt_start_time === "string" ? new Date(c.opt_start_time) : undefined;
  const parts = start ? localDateAndTime(start) : { date: "", time: "" };
  const expires = isWholeNumber(c.max_expires) && c.max_expires > 0 ? millisText(c.max_expires) : "";
  return {
    ...NEW_CONSUMER,
    name: duplicate ? "" : text(c.name),
    durable_name: duplicate ? "" : text(c.durable_name),
    description: text(c.description),
    consumer_type: c.deliver_subject ? "push" : "pull",
    ack_policy: policy(c.ack_policy, "explicit"),
    ack_wait: isWholeNumber(c.ack_wait) && c.ack_wait !== 0 ? formatDurationForField(c.ack_wait) : "",
    deliver_policy: policy(c.deliver_policy, "all"),
    deliver_subject: text(c.deliver_subject),
    deliver_group: text(c.deliver_group),
    filter_subject: text(c.filter_subject),
    max_ack_pending: text(c.max_ack_pending),
    max_deliver: text(c.max_deliver),
    max_waiting: text(c.max_waiting),
    opt_start_seq: text(c.opt_start_seq),
    start_time_date: parts.date,
    start_time_time: parts.time,
    opt_start_time: start ? text(c.opt_start_time) : "",
    rate_limit_bps: text(c.rate_limit_bps),
    max_batch: text(c.max_batch),
    max_expires: expires,
    max_bytes: text(c.max_bytes),
    align_with_stream_replicas: !c.num_replicas,
    num_replicas: c.num_replicas ? text(c.num_replicas) : "",
    filter_subjects: Array.isArray(c.filter_subjects) ? c.filter_subjects.join(", ") : "",
    backoff: Array.isArray(c.backoff) ? c.backoff.map((b) => formatDurationForField(isWholeNumber(b) ? b : Number(b))).join(", ") : "",
    replay_policy: policy(c.replay_policy, "instant"),
    idle_heartbeat: durationText(c.idle_heartbeat),
    inactive_threshold: durationText(c.inactive_threshold),
    flow_control: c.flow_control === true,
    headers_only: c.headers_only === true,
    mem_storage: c.mem_storage === true,
    direct: c.direct === true,
    sample_freq: text(c.sample_freq),
    paused_until: text(c.paused_until),
    metadata: Object.entries((c.metadata as Record<string, string> | null | undefined) ?? {}).map(([key, value]) => ({ key, value })),
  };
}

// Whole-number fields: the lowest and highest value each accepts. The server
// keeps sequences and rates as unsigned 64-bit numbers, the others as signed
// ones; Max Expires is typed in milliseconds and sent in nanoseconds.
const NUMBER_FIELDS: [keyof ConsumerFormValues, string, number, bigint][] = [
  ["max_ack_pending", "Max Ack Pending", 1, INT64_MAX],
  ["max_waiting", "Max Waiting", 1, INT64_MAX],
  ["opt_start_seq", "Start Sequence", 1, UINT64_MAX],
  ["rate_limit_bps", "Rate Limit", 1, UINT64_MAX],
  ["max_batch", "Max Batch", 1, INT64_MAX],
  ["max_expires", "Max Expires", 1, INT64_MAX / BigInt(NS_PER_MS)],
  ["max_bytes", "Max Bytes", 1, INT64_MAX],
];

const atMost = (label: string, max: bigint) => `${label} must be at most ${max.toLocaleString("en-US")}`;

const isWhole = (t: string) => /^-?\d+$/.test(t.trim());

export type FormErrors = Partial<Record<keyof ConsumerFormValues, string>>;

// Why a consumer name is too long for the subjects it goes into with its
// stream's name, if it is; refused while typing too.
export const consumerNameLengthError = (stream: string, name: string) =>
  subjectNamesError([
    { kind: "stream", value: stream },
    { kind: "consumer", value: name.trim() },
  ]);

// The consumer's names too long, by field.
export function consumerNameLengthErrors(stream: string, v: ConsumerFormValues): FormErrors {
  const errors: FormErrors = {};
  for (const key of ["name", "durable_name"] as const) {
    const tooLong = consumerNameLengthError(stream, v[key]);
    if (tooLong) errors[key] = tooLong;
  }
  return errors;
}

// Every message of the values, by field; an empty optional number is fine, an
// unreadable one is not.
export function validateConsumer(v: ConsumerFormValues, stream: string): FormErrors {
  const errors: FormErrors = consumerNameLengthErrors(stream, v);
  if (!v.name.trim()) errors.name = "Consumer name is required";
  else if (!/^[A-Za-z0-9_-]+$/.test(v.name)) errors.name = "Consumer name can only contain letters, numbers, underscores, and hyphens";
  for (const key of ["ack_wait", "idle_heartbeat", "inactive_threshold"] as const) {
    if (!isValidDuration(v[key])) errors[key] = INVALID_DURATION_MESSAGE;
  }
  if (splitList(v.backoff).some((b) => !isValidDuration(b))) errors.backoff = INVALID_DURATION_MESSAGE;
  if (v.metadata.some((r) => !r.key.trim())) errors.metadata = "Key is required";
  for (const [key, label, min, max] of NUMBER_FIELDS) {
    const t = (v[key] as string).trim();
    if (t === "") continue;
    if (!isWhole(t)) errors[key] = `${label} must be a whole number`;
    else if (BigInt(t) < min) errors[key] = `${label} must be at least ${min}`;
    else if (BigInt(t) > max) errors[key] = atMost(label, max);
  }
  const md = v.max_deliver.trim();
  if (md !== "" && !isWhole(md)) errors.max_deliver = "Max Deliver must be a whole number";
  else if (md !== "" && BigInt(md) !== -1n && BigInt(md) < 1n) errors.max_deliver = "Max Deliver must be -1 or at least 1";
  else if (md !== "" && BigInt(md) > INT64_MAX) errors.max_deliver = atMost("Max Deliver", INT64_MAX);
  if (v.consumer_type === "push" && !v.deliver_subject.trim()) errors.deliver_subject = "Push consumers must have a deliver subject";
  if (!v.align_with_stream_replicas) {
    const r = v.num_replicas.trim();
    if (r === "") errors.num_replicas = "Number of replicas is required when not aligning with stream";
    else if (!isWhole(r)) errors.num_replicas = "Number of replicas must be a whole number";
    else if (Number(r) < 1 || Number(r) > 5) errors.num_replicas = "Number of replicas must be between 1 and 5";
  }
  if (v.deliver_policy === "by_start_sequence" && v.opt_start_seq.trim() === "") errors.opt_start_seq = "Start Sequence is required";
  if (v.deliver_policy === "by_start_time" && !v.start_time_date) errors.start_time_date = "Date is required";
  return errors;
}

// A number field's exact value; unset when empty.
const numberOrUndefined = (t: string) => parseWholeNumber(t);

// The configuration sent to the server (valid values only): durations and Max
// Expires in nanoseconds, the start time as UTC.
export function consumerWireConfig(v: ConsumerFormValues): Config {
  const expiresMs = numberOrUndefined(v.max_expires);
  const config: Config = {
    name: v.name.trim(),
    durable_name: v.durable_name.trim() || undefined,
    description: v.description || undefined,
    ack_policy: v.ack_policy,
    ack_wait: durationToNanos(v.ack_wait),
    deliver_policy: v.deliver_policy,
    deliver_subject: v.consumer_type === "push" ? v.deliver_subject : undefined,
    deliver_group: v.consumer_type === "push" ? v.deliver_group || undefined : undefined,
    filter_subject: v.filter_subject || undefined,
    max_ack_pending: numberOrUndefined(v.max_ack_pending),
    max_deliver: numberOrUndefined(v.max_deliver),
    max_waiting: v.consumer_type === "pull" ? numberOrUndefined(v.max_waiting) : undefined,
    opt_start_seq: v.deliver_policy === "by_start_sequence" ? numberOrUndefined(v.opt_start_seq) : undefined,
    rate_limit_bps: numberOrUndefined(v.rate_limit_bps),
    max_batch: numberOrUndefined(v.max_batch),
    max_expires: expiresMs === undefined ? undefined : multiplyWhole(expiresMs, NS_PER_MS),
    max_bytes: numberOrUndefined(v.max_bytes),
    num_replicas: v.align_with_stream_replicas ? 0 : Number(v.num_replicas),
    metadata: Object.fromEntries(v.metadata.map((r) => [r.key.trim(), r.value])),
    filter_subjects: splitList(v.filter_subjects).length ? splitList(v.filter_subjects) : undefined,
    backoff: splitList(v.backoff).length ? splitList(v.backoff).map((b) => durationToNanos(b)) : undefined,
    replay_policy: v.replay_policy,
    idle_heartbeat: durationToNanos(v.idle_heartbeat),
    inactive_threshold: durationToNanos(v.inactive_threshold),
    flow_control: v.flow_control,
    headers_only: v.headers_only,
    mem_storage: v.mem_storage,
    direct: v.direct,
    sample_freq: v.sample_freq.trim() || undefined,
    paused_until: v.paused_until.trim() || undefined,
  };
  const loaded = v.opt_start_time ? localDateAndTime(new Date(v.opt_start_time)) : undefined;
  if (v.deliver_policy === "by_start_time" && loaded && loaded.date === v.start_time_date && loaded.time === (v.start_time_time || "00:00:00")) {
    config.opt_start_time = v.opt_start_time;
  } else if (v.deliver_policy === "by_start_time" && v.start_time_date) {
    config.opt_start_time = new Date(`${v.start_time_date}T${v.start_time_time || "00:00:00"}`).toISOString().replace(/\.\d{3}Z$/, "Z");
  }
  for (const k of Object.keys(config)) if (config[k] === undefined) delete config[k];
  return config;
}

// The configuration the creation preview shows: the dry run's, in which every
// value the create request sends stands as it is sent. The dry run fills in
// defaults the server does not take: a replica count of 0 follows the
// stream's, an acknowledgement policy of none stays none.
export function creationPreview(sent: Config, dryRun: unknown): Config {
  const shown = dryRun && typeof dryRun === "object" && !Array.isArray(dryRun) ? (dryRun as Config) : {};
  return { ...shown, ...sent };
}
