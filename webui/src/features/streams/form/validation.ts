// The rules the stream form checks on submit: the first message of each field,
// keyed by the field's path ("sources.0.name").
import { INVALID_SIZE_MESSAGE } from "@/lib/notation/byteSize";
import { durationToNanos, INVALID_DURATION_MESSAGE, isDurationAtLeast, isValidDuration, UNLIMITED_DURATION } from "@/lib/notation/duration";
import { subjectNamesError } from "@/lib/subjectNames";
import type { FieldErrors } from "react-hook-form";
import { nestedErrors as nestedFieldErrors } from "@/components/form";
import { INT64_MAX, parseWholeNumber, UINT64_MAX, type WholeNumber } from "@/lib/wholeNumber";
import { splitList, type StreamFormValues } from "./formModel";

export type FormErrors = Record<string, string>;

export const WHOLE_NUMBER_MESSAGE = "Must be a whole number";
export const REQUIRED_MESSAGE = "This field is required";
export const AT_LEAST_ONE_MESSAGE = "Must be at least 1";

// The values a whole-number field of the server takes: its counts and limits
// are signed 64-bit numbers, its sequences unsigned ones.
export interface WholeRange {
  min: bigint;
  max: bigint;
}
export const INT64_RANGE: WholeRange = { min: -INT64_MAX - 1n, max: INT64_MAX };
export const UINT64_RANGE: WholeRange = { min: 0n, max: UINT64_MAX };

// What a number input holds for its text: unset when empty, NaN when
// unreadable, else its exact value (a bigint beyond 2^53 - 1).
export function readWholeNumber(text: string): WholeNumber | undefined {
  const t = text.trim();
  if (t === "") return undefined;
  return parseWholeNumber(t) ?? NaN;
}

// Why a number input's value is refused, if it is.
export function wholeNumberError(n: WholeNumber | undefined, range: WholeRange = INT64_RANGE): string | undefined {
  if (n === undefined) return undefined;
  if (Number.isNaN(n)) return WHOLE_NUMBER_MESSAGE;
  if (n > range.max) return `Must be at most ${range.max.toLocaleString("en-US")}`;
  if (n < range.min) return `Must be at least ${range.min.toLocaleString("en-US")}`;
  return undefined;
}

const NAME = /^[^\s.*>/\\\p{Cc}]+$/u;

// A name too long for the subjects it goes into, refused while typing too.
export const streamNameLengthError = (name: string) => subjectNamesError([{ kind: "stream", value: name }]);
const blank = (s: string | undefined) => (s ?? "").trim() === "";
const positive = (n: WholeNumber | undefined) => n !== undefined && !Number.isNaN(n) && n > 0;

export function validateStreamForm(v: StreamFormValues): FormErrors {
  const errors: FormErrors = {};
  const add = (path: string, message: string) => {
    if (!(path in errors)) errors[path] = message;
  };
  const mirror = v.stream_type === "mirror";
  const sourced = v.stream_type === "sourced";

  if (v.name === "") add("name", "Stream name is required");
  else if (!NAME.test(v.name)) add("name", "Stream name cannot contain whitespace, dots, asterisks, '>', forward/backward slashes, or non-printable characters");
  else {
    const tooLong = streamNameLengthError(v.name);
    if (tooLong) add("name", tooLong);
  }

  const replicasError = wholeNumberError(v.num_replicas);
  if (replicasError) add("num_replicas", replicasError);
  else if (v.num_replicas < 1) add("num_replicas", "Replicas must be at least 1");
  else if (v.num_replicas > 5) add("num_replicas", "Replicas cannot exceed 5");

  if (!isValidDuration(v.max_age)) add("max_age", INVALID_DURATION_MESSAGE);
  else if (!blank(v.max_age) && v.max_age.trim() !== UNLIMITED_DURATION && !isDurationAtLeast(v.max_age, 100)) add("max_age", "Max age must be at least 100ms");
  if (!isValidDuration(v.duplicate_window)) add("duplicate_window", INVALID_DURATION_MESSAGE);
  else if (!blank(v.duplicate_window) && !isDurationAtLeast(v.duplicate_window, 100)) add("duplicate_window", "Duplicate window must be at least 100ms");
  if (!isValidDuration(v.subject_delete_marker_ttl)) add("subject_delete_marker_ttl", INVALID_DURATION_MESSAGE);
  if (!isValidDuration(v.consumer_limits.inactive_threshold ?? "")) add("consumer_limits.inactive_threshold", INVALID_DURATION_MESSAGE);

  for (const key of ["max_bytes", "max_msg_size"] as const) if (Number.isNaN(v[key])) add(key, INVALID_SIZE_MESSAGE);
  const numbers: [string, WholeNumber | undefined, WholeRange][] = [
    ["first_sequence", v.first_sequence, UINT64_RANGE],
    ["max_msgs", v.max_msgs, INT64_RANGE],
    ["max_msgs_per_subject", v.max_msgs_per_subject, INT64_RANGE],
    ["max_consumers", v.max_consumers, INT64_RANGE],
    ["consumer_limits.max_ack_pending", v.consumer_limits.max_ack_pending, INT64_RANGE],
    ["mirror.opt_start_seq", mirror ? v.mirror.opt_start_seq : undefined, UINT64_RANGE],
    ...v.sources.map((s, i): [string, WholeNumber | undefined, WholeRange] => [`sources.${i}.opt_start_seq`, s.opt_start_seq, UINT64_RANGE]),
  ];
  for (const [path, n, range] of numbers) {
    const why = wholeNumberError(n, range);
    if (why) add(path, why);
  }

  v.sources.forEach((s, i) => {
    const at = `sources.${i}`;
    if (blank(s.name)) add(`${at}.name`, "Source stream name is required");
    if (s.external && blank(s.external.api)) add(`${at}.external.api`, "API prefix is required");
    if (s.external && blank(s.external.deliver)) add(`${at}.external.deliver`, "Deliver prefix is required");
    s.subject_transforms.forEach((t, j) => {
      if (blank(t.src)) add(`${at}.subject_transforms.${j}.src`, "Source pattern is required");
      if (blank(t.dest)) add(`${at}.subject_transforms.${j}.dest`, "Destination pattern is required");
    });
    if (!blank(s.filter_subject) && s.subject_transforms.length > 0) add(`${at}.filter_subject`, "Cannot use both Filter Subject and Subject Transforms simultaneously");
  });

  v.metadata.forEach((m, i) => {
    if (blank(m.key)) add(`metadata.${i}.key`, "Key is required");
    else if (m.key.startsWith("_nats.")) add(`metadata.${i}.key`, 'Keys starting with "_nats." are reserved for system use');
  });

  if ((v.stream_type === "standard" || (sourced && v.sources.length === 0)) && splitList(v.subjects).length === 0) add("subjects", "At least one subject is required");
  if (mirror) {
    if (blank(v.mirror.name)) add("mirror.name", "Source stream name is required for mirror streams");
    if (v.mirror.external && blank(v.mirror.external.api)) add("mirror.external.api", "API prefix is required for external mirrors");
    if (v.mirror.external && blank(v.mirror.external.deliver)) add("mirror.external.deliver", "Deliver prefix is required for external mirrors");
  }
  if (sourced && v.sources.length === 0) add("sources", "At least one source is required for sourced streams");
  if (sourced && v.sources.length > 1) {
    const names = v.sources.map((s) => s.name.trim()).filter((n) => n !== "");
    if (new Set(names).size !== names.length) add("sources", "Stream names must be unique across all sources");
  }

  if (v.discard_new_per_subject && v.discard !== "new") add("discard_new_per_subject", "This option requires the 'New' discard policy to be selected");
  if (v.discard_new_per_subject && !positive(v.max_msgs_per_subject)) add("max_msgs_per_subject", "Max Messages Per Subject must be > 0 when Discard New Per Subject is enabled");
  if (v.allow_rollup_hdrs && v.deny_purge) add("allow_rollup_hdrs", "Roll-ups require purge permission. Cannot be enabled when 'Deny Purge' is active");

  const windowNs = durationToNanos(v.duplicate_window);
  const ageNs = durationToNanos(v.max_age);
  if (windowNs !== undefined && ageNs !== undefined && v.max_age.trim() !== UNLIMITED_DURATION && windowNs > 0 && ageNs > 0 && windowNs > ageNs) {
    add("duplicate_window", "Duplicate window cannot be greater than max message age");
  }

  if (v.allow_msg_counter && (v.retention !== "limits" || !v.allow_direct)) add("allow_msg_counter", "Message counters require Limits retention and Allow Direct Access to be enabled");
  if (v.allow_msg_counter && mirror) add("allow_msg_counter", "Message counters are not supported on mirror streams");
  if (v.allow_msg_schedules && (mirror || sourced)) add("allow_msg_schedules", "Message schedules are not supported on mirror or sourced streams");
  if (v.allow_atomic_publish && mirror) add("allow_atomic_publish", "Atomic publish is not supported on mirror streams");
  if (v.persist_mode === "async" && mirror) add("persist_mode", "Async replication mode is not supported on mirror streams");

  if (v.first_sequence !== undefined && v.first_sequence < 1) add("first_sequence", AT_LEAST_ONE_MESSAGE);
  if (mirror && v.mirror.opt_start_seq !== undefined && v.mirror.opt_start_seq < 1) add("mirror.opt_start_seq", AT_LEAST_ONE_MESSAGE);

  if (v.max_age_enabled && (blank(v.max_age) || v.max_age.trim() === UNLIMITED_DURATION)) add("max_age", REQUIRED_MESSAGE);
  if (v.max_bytes_enabled && !positive(v.max_bytes)) add("max_bytes", REQUIRED_MESSAGE);
  if (v.max_msg_size_enabled && !positive(v.max_msg_size)) add("max_msg_size", REQUIRED_MESSAGE);
  const countLimits: [string, boolean, WholeNumber | undefined][] = [
    ["max_msgs", v.max_msgs_enabled, v.max_msgs],
    ["max_msgs_per_subject", v.max_msgs_per_subject_enabled, v.max_msgs_per_subject],
    ["max_consumers", v.max_consumers_enabled, v.max_consumers],
    ["consumer_limits.max_ack_pending", v.max_ack_pending_enabled, v.consumer_limits.max_ack_pending],
  ];
  for (const [path, on, n] of countLimits) {
    const why = limitCountError(on, n);
    if (why) add(path, why);
  }
  return errors;
}

// Why a count whose limit switch is on is refused: it needs a number, and one
// that limits (-1 and 0 are "no limit", which the switch turned off).
function limitCountError(on: boolean, n: WholeNumber | undefined): string | undefined {
  if (!on) return undefined;
  if (n === undefined || (typeof n === "number" && Number.isNaN(n))) return REQUIRED_MESSAGE;
  return n < 1 ? AT_LEAST_ONE_MESSAGE : undefined;
}

// The messages of the rules with the first of the metadata rows' also shown
// under the metadata field as a whole.
export function withMetadataSummary(flat: FormErrors): FormErrors {
  const firstMetadata = Object.keys(flat).find((p) => p.startsWith("metadata."));
  return firstMetadata && !flat.metadata ? { ...flat, metadata: flat[firstMetadata] } : flat;
}

// The flat messages of the rules as the nested errors the fields read.
export const nestedErrors = (flat: FormErrors): FieldErrors<StreamFormValues> => nestedFieldErrors<StreamFormValues>(withMetadataSummary(flat));
