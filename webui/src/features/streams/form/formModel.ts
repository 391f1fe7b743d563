// The stream form's values, their defaults, the values of a loaded stream, and
// the configuration every preview, dry run, create and update sends.
import { durationToNanos, formatDurationForField, UNLIMITED_DURATION } from "@/lib/notation/duration";
import { parseJson, stringifyJson } from "@/lib/json";
import type { WholeNumber } from "@/lib/wholeNumber";

export type StreamFormMode = "create" | "edit" | "duplicate" | "mirror";
export type StreamType = "standard" | "mirror" | "sourced";

export interface ExternalValues {
  api: string;
  deliver: string;
}

export interface TransformValues {
  src: string;
  dest: string;
}

export interface MirrorValues {
  name: string;
  opt_start_seq?: WholeNumber;
  opt_start_time?: string;
  filter_subject: string;
  external?: ExternalValues;
}

export interface SourceValues {
  name: string;
  opt_start_seq?: WholeNumber;
  opt_start_time: string;
  filter_subject: string;
  subject_transforms: TransformValues[];
  external?: ExternalValues;
}

// Whole numbers and byte counts are whole numbers (a bigint beyond 2^53 - 1, so
// that a server's 64-bit value comes back as it went); NaN stands for text that
// could not be read, which validation reports instead of sending anything.
export interface StreamFormValues {
  name: string;
  subjects: string;
  description: string;
  stream_type: StreamType;
  retention: "limits" | "interest" | "workqueue";
  discard: "old" | "new";
  discard_new_per_subject: boolean;
  num_replicas: number;
  storage: "file" | "memory";
  compression: "none" | "s2";
  persist_mode: "default" | "async";
  placement: { cluster: string; tags: string };
  metadata: { key: string; value: string }[];
  first_sequence?: WholeNumber;
  duplicate_window: string;
  subject_delete_marker_ttl: string;
  subject_transform: TransformValues;
  no_ack: boolean;
  allow_msg_ttl: boolean;
  max_age_enabled: boolean;
  max_age: string;
  max_bytes_enabled: boolean;
  max_bytes: WholeNumber;
  max_msgs_enabled: boolean;
  max_msgs?: WholeNumber;
  max_msgs_per_subject_enabled: boolean;
  max_msgs_per_subject?: WholeNumber;
  max_msg_size_enabled: boolean;
  max_msg_size: WholeNumber;
  max_consumers_enabled: boolean;
  max_consumers?: WholeNumber;
  // Text, empty when unset, as its text input holds it.
  consumer_limits: { inactive_threshold: string; max_ack_pending?: WholeNumber };
  max_ack_pending_enabled: boolean;
  allow_rollup_hdrs: boolean;
  allow_direct: boolean;
  mirror_direct: boolean;
  allow_msg_counter: boolean;
  allow_msg_schedules: boolean;
  allow_atomic_publish: boolean;
  deny_delete: boolean;
  deny_purge: boolean;
  republish_enabled: boolean;
  republish: { src: string; dest: string; headers_only: boolean };
  mirror: MirrorValues;
  sources: SourceValues[];
  // Not shown: carried from a loaded stream to the wire unchanged.
  sealed: boolean;
  template_owner: string;
}

export const DEFAULT_STREAM_VALUES: StreamFormValues = {
  name: "",
  subjects: "",
  description: "",
  stream_type: "standard",
  retention: "limits",
  discard: "old",
  discard_new_per_subject: false,
  num_replicas: 3,
  storage: "file",
  compression: "none",
  persist_mode: "default",
  placement: { cluster: "", tags: "" },
  metadata: [],
  first_sequence: undefined,
  duplicate_window: "",
  subject_delete_marker_ttl: "",
  subject_transform: { src: "", dest: "" },
  no_ack: false,
  allow_msg_ttl: false,
  max_age_enabled: false,
  max_age: UNLIMITED_DURATION,
  max_bytes_enabled: false,
  max_bytes: 0,
  max_msgs_enabled: false,
  max_msgs: undefined,
  max_msgs_per_subject_enabled: false,
  max_msgs_per_subject: undefined,
  max_msg_size_enabled: false,
  max_msg_size: 0,
  max_consumers_enabled: false,
  max_consumers: undefined,
  consumer_limits: { inactive_threshold: "", max_ack_pending: undefined },
  max_ack_pending_enabled: false,
  allow_rollup_hdrs: false,
  allow_direct: true,
  mirror_direct: false,
  allow_msg_counter: false,
  allow_msg_schedules: false,
  allow_atomic_publish: false,
  deny_delete: false,
  deny_purge: false,
  republish_enabled: false,
  republish: { src: "", dest: "", headers_only: false },
  mirror: { name: "", opt_start_seq: undefined, opt_start_time: undefined, filter_subject: "", external: undefined },
  sources: [],
  sealed: false,
  template_owner: "",
};

// The fields as the form labels them, by path.
export const STREAM_FIELD_LABELS: Record<string, string> = {
  name: "Name",
  subjects: "Subjects",
  description: "Description",
  stream_type: "Mirror Stream",
  retention: "Retention Policy",
  discard: "Discard Policy",
  discard_new_per_subject: "Discard New Per Subject",
  num_replicas: "Desired Replicas",
  storage: "Storage",
  compression: "Compression",
  persist_mode: "Persist Mode",
  "placement.cluster": "Cluster Placement",
  "placement.tags": "Tags",
  metadata: "Metadata",
  first_sequence: "First Sequence",
  duplicate_window: "Duplicate Window",
  subject_delete_marker_ttl: "Subject Delete Marker TTL",
  "subject_transform.src": "Subject Transform Source",
  "subject_transform.dest": "Subject Transform Destination",
  no_ack: "No Acknowledgment",
  allow_msg_ttl: "Allow Per-Message TTL",
  max_age_enabled: "Max Message Age (switch)",
  max_age: "Max Message Age",
  max_bytes_enabled: "Max Bytes Limit (switch)",
  max_bytes: "Max Bytes Limit",
  max_msgs_enabled: "Max Messages Limit (switch)",
  max_msgs: "Max Messages Limit",
  max_msgs_per_subject_enabled: "Max Messages Per Subject Limit (switch)",
  max_msgs_per_subject: "Max Messages Per Subject Limit",
  max_msg_size_enabled: "Max Message Size Limit (switch)",
  max_msg_size: "Max Message Size Limit",
  max_consumers_enabled: "Max Consumers Limit (switch)",
  max_consumers: "Max Consumers Limit",
  "consumer_limits.inactive_threshold": "Consumer Inactive Threshold",
  "consumer_limits.max_ack_pending": "Max Ack Pending",
  max_ack_pending_enabled: "Max Ack Pending (switch)",
  allow_rollup_hdrs: "Allow Rollup Headers",
  allow_direct: "Allow Direct Access",
  mirror_direct: "Mirror Direct Access",
  allow_msg_counter: "Allow Message Counter",
  allow_msg_schedules: "Allow Message Schedules",
  allow_atomic_publish: "Allow Atomic Publish",
  deny_delete: "Deny Delete",
  deny_purge: "Deny Purge",
  republish_enabled: "Enable Republish",
  "republish.src": "Republish Source",
  "republish.dest": "Republish Destination",
  "republish.headers_only": "Republish Headers Only",
  mirror: "Mirror Settings",
  sources: "Source Streams",
};

// A stream's configuration as the backend sends it (absent keys were empty).
export interface LoadedSource {
  name: string;
  opt_start_seq?: WholeNumber;
  opt_start_time?: string;
  filter_subject?: string;
  subject_transforms?: TransformValues[] | null;
  external?: ExternalValues | null;
}

export interface LoadedStreamConfig {
  name: string;
  description?: string;
  subjects?: string[] | null;
  retention?: string;
  max_consumers?: WholeNumber;
  max_msgs_per_subject?: WholeNumber;
  max_msgs?: WholeNumber;
  max_bytes?: WholeNumber;
  max_age?: WholeNumber;
  max_msg_size?: WholeNumber;
  storage?: string;
  discard?: string;
  num_replicas?: number;
  no_ack?: boolean;
  template_owner?: string;
  duplicate_window?: WholeNumber;
  placement?: { cluster?: string; tags?: string[] | null } | null;
  mirror?: LoadedSource | null;
  sources?: (LoadedSource | null)[] | null;
  republish?: { src?: string; dest?: string; headers_only?: boolean } | null;
  sealed?: boolean;
  deny_delete?: boolean;
  deny_purge?: boolean;
  allow_rollup_hdrs?: boolean;
  allow_direct?: boolean;
  mirror_direct?: boolean;
  discard_new_per_subject?: boolean;
  allow_msg_ttl?: boolean;
  compression?: string;
  first_seq?: WholeNumber;
  subject_transform?: { src?: string; dest?: string } | null;
  consumer_limits?: { inactive_threshold?: WholeNumber; max_ack_pending?: WholeNumber } | null;
  metadata?: Record<string, string> | null;
  subject_delete_marker_ttl?: WholeNumber;
  allow_msg_counter?: boolean;
  allow_msg_schedules?: boolean;
  allow_atomic_publish?: boolean;
  persist_mode?: string;
}

export type StreamWireConfig = Record<string, unknown> & { name: string };

const SYSTEM_METADATA_PREFIX = "_nats.";
const isSystemKey = (key: string) => key.startsWith(SYSTEM_METADATA_PREFIX);
const isLimit = (n: WholeNumber | undefined) => n !== undefined && n !== 0 && n !== -1;

// Whether a mirror of `origin` can offer direct gets: the server turns Mirror
// Direct Access off when the origin does not allow direct gets. An origin that
// is not known here (another system, not loaded) is given the benefit.
export const mirrorDirectPossible = (origin: { allow_direct?: boolean } | undefined) => origin?.allow_direct !== false;

// A comma-separated list as its trimmed, non-empty entries.
export const splitList = (text: string) =>
  text
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");

function sourceValues(s: LoadedSource): SourceValues {
  return {
    name: s.name ?? "",
    opt_start_seq: s.opt_start_seq || undefined,
    opt_start_time: s.opt_start_time ?? "",
    filter_subject: s.filter_subject ?? "",
    subject_transforms: (s.subject_transforms ?? []).map((t) => ({ src: t.src ?? "", dest: t.dest ?? "" })),
    external: s.external ? { api: s.external.api ?? "", deliver: s.external.deliver ?? "" } : undefined,
  };
}

export function streamConfigToFormValues(c: LoadedStreamConfig, mode: StreamFormMode): StreamFormValues {
  const d = DEFAULT_STREAM_VALUES;
  const name = mode === "duplicate" ? `${c.name}_copy` : mode === "mirror" ? `${c.name}_mirror` : c.name;
  const maxAge = c.max_age ?? 0;
  const bytes = (n: WholeNumber | undefined) => {
    const v = n ?? -1;
    return v === -1 ? 0 : v;
  };
  const maxMsgs = c.max_msgs ?? -1;
  const maxConsumers = c.max_consumers ?? -1;
  const perSubject = c.max_msgs_per_subject === undefined || c.max_msgs_per_subject === -1 ? undefined : c.max_msgs_per_subject;
  const maxBytes = bytes(c.max_bytes);
  const maxMsgSize = bytes(c.max_msg_size);
  const maxAckPending = c.consumer_limits?.max_ack_pending || undefined;
  // A new mirror takes no duplicate window of its own (the form disables the
  // field). An edited mirror keeps the one it has, so that an update does not
  // change it unasked; a clustered server echoes none.
  const noDuplicateWindow = mode === "mirror" || (mode !== "edit" && !!c.mirror?.name);
  const mirror: MirrorValues =
    mode === "mirror"
      ? { name: c.name, opt_start_seq: undefined, opt_start_time: undefined, filter_subject: "", external: undefined }
      : c.mirror
        ? { ...sourceValues(c.mirror), opt_start_time: c.mirror.opt_start_time || undefined }
        : { ...d.mirror };
  const sources = mode === "mirror" ? [] : (c.sources ?? []).filter((s): s is LoadedSource => !!s).map(sourceValues);
  return {
    name,
    subjects: (c.subjects ?? []).join(", "),
    description: c.description ?? "",
    stream_type: mode === "mirror" || c.mirror ? "mirror" : (c.sources ?? []).length > 0 ? "sourced" : "standard",
    retention: (c.retention as StreamFormValues["retention"]) ?? d.retention,
    discard: (c.discard as StreamFormValues["discard"]) ?? d.discard,
    discard_new_per_subject: c.discard_new_per_subject ?? d.discard_new_per_subject,
    num_replicas: c.num_replicas ?? d.num_replicas,
    storage: (c.storage as StreamFormValues["storage"]) ?? d.storage,
    compression: c.compression === "s2" ? "s2" : "none",
    persist_mode: c.persist_mode?.trim() ? (c.persist_mode as StreamFormValues["persist_mode"]) : "default",
    placement: { cluster: c.placement?.cluster ?? "", tags: (c.placement?.tags ?? []).join(", ") },
    metadata: Object.entries(c.metadata ?? {})
      .filter(([k]) => !isSystemKey(k))
      .map(([key, value]) => ({ key, value })),
    first_sequence: c.first_seq || undefined,
    duplicate_window: noDuplicateWindow || !c.duplicate_window ? "" : formatDurationForField(c.duplicate_window),
    subject_delete_marker_ttl: c.subject_delete_marker_ttl ? formatDurationForField(c.subject_delete_marker_ttl) : "",
    subject_transform: c.subject_transform ? { src: c.subject_transform.src ?? "", dest: c.subject_transform.dest ?? "" } : { ...d.subject_transform },
    no_ack: c.no_ack ?? d.no_ack,
    allow_msg_ttl: c.allow_msg_ttl ?? d.allow_msg_ttl,
    max_age_enabled: maxAge !== 0 && maxAge !== -1,
    max_age: maxAge === 0 ? UNLIMITED_DURATION : formatDurationForField(maxAge),
    max_bytes_enabled: isLimit(maxBytes),
    max_bytes: maxBytes,
    max_msgs_enabled: isLimit(maxMsgs),
    max_msgs: maxMsgs,
    max_msgs_per_subject_enabled: isLimit(perSubject),
    max_msgs_per_subject: perSubject,
    max_msg_size_enabled: isLimit(maxMsgSize),
    max_msg_size: maxMsgSize,
    max_consumers_enabled: isLimit(maxConsumers),
    max_consumers: maxConsumers,
    consumer_limits: {
      inactive_threshold: c.consumer_limits?.inactive_threshold ? formatDurationForField(c.consumer_limits.inactive_threshold) : "",
      max_ack_pending: maxAckPending,
    },
    max_ack_pending_enabled: !!maxAckPending,
    allow_rollup_hdrs: c.allow_rollup_hdrs ?? d.allow_rollup_hdrs,
    allow_direct: c.allow_direct ?? d.allow_direct,
    mirror_direct: mode === "mirror" ? mirrorDirectPossible(c) : (c.mirror_direct ?? false),
    allow_msg_counter: c.allow_msg_counter ?? d.allow_msg_counter,
    allow_msg_schedules: c.allow_msg_schedules ?? d.allow_msg_schedules,
    allow_atomic_publish: c.allow_atomic_publish ?? d.allow_atomic_publish,
    deny_delete: !!c.deny_delete,
    deny_purge: !!c.deny_purge,
    republish_enabled: !!c.republish,
    republish: c.republish ? { src: c.republish.src ?? "", dest: c.republish.dest ?? "", headers_only: !!c.republish.headers_only } : { ...d.republish },
    mirror,
    sources,
    sealed: !!c.sealed,
    template_owner: c.template_owner ?? d.template_owner,
  };
}

// The form's starting values: the saved working copy, else the loaded stream,
// else a new stream's defaults.
export function initialFormValues(mode: StreamFormMode, formData: unknown, loaded: LoadedStreamConfig | undefined): StreamFormValues {
  if (formData && typeof formData === "object") return structuredClone(formData as StreamFormValues);
  if (loaded) return streamConfigToFormValues(loaded, mode);
  const defaults = structuredClone(DEFAULT_STREAM_VALUES);
  return mode === "mirror" ? { ...defaults, duplicate_window: "", stream_type: "mirror" } : defaults;
}

const unlimitedIfUnset = (n: WholeNumber | undefined) => (n === undefined || n === 0 ? -1 : n);
const blank = (s: string | undefined) => (s ?? "").trim() === "";

function wireSource(s: MirrorValues | SourceValues): Record<string, unknown> {
  return {
    name: s.name,
    opt_start_seq: s.opt_start_seq,
    ...(blank(s.opt_start_time) ? {} : { opt_start_time: s.opt_start_time }),
    ...(blank(s.filter_subject) ? {} : { filter_subject: s.filter_subject }),
    external: s.external,
  };
}

// The wire configuration of valid values. `presentMetadata` is the edited
// stream's metadata: its system entries are sent back although the form hides them.
export function formValuesToStreamConfig(v: StreamFormValues, presentMetadata?: Record<string, string> | null): StreamWireConfig {
  const mirror = v.stream_type === "mirror";
  const maxAge = durationToNanos(v.max_age);
  const metadata: Record<string, string> = {};
  for (const { key, value } of v.metadata) metadata[key] = value;
  for (const [key, value] of Object.entries(presentMetadata ?? {})) if (isSystemKey(key)) metadata[key] = value;
  const inactive = durationToNanos(v.consumer_limits.inactive_threshold);
  const config: StreamWireConfig = {
    name: v.name,
    description: v.description,
    ...(mirror || blank(v.subjects) ? {} : { subjects: splitList(v.subjects) }),
    retention: v.retention,
    max_consumers: unlimitedIfUnset(v.max_consumers),
    max_msgs_per_subject: unlimitedIfUnset(v.max_msgs_per_subject),
    max_msgs: unlimitedIfUnset(v.max_msgs),
    max_bytes: unlimitedIfUnset(v.max_bytes),
    max_age: maxAge === undefined || maxAge === -1 ? 0 : maxAge,
    max_msg_size: unlimitedIfUnset(v.max_msg_size),
    storage: v.storage,
    discard: v.discard,
    num_replicas: v.num_replicas,
    no_ack: v.no_ack,
    template_owner: v.template_owner,
    duplicate_window: blank(v.duplicate_window) ? 0 : durationToNanos(v.duplicate_window),
    ...(blank(v.placement.cluster) && blank(v.placement.tags) ? {} : { placement: { cluster: v.placement.cluster.trim(), tags: splitList(v.placement.tags) } }),
    ...(mirror ? { mirror: wireSource(v.mirror) } : {}),
    ...(v.stream_type === "sourced" && v.sources.length > 0
      ? { sources: v.sources.map((s) => ({ ...wireSource(s), subject_transforms: s.subject_transforms })) }
      : {}),
    ...(v.republish_enabled && v.republish.src !== "" && v.republish.dest !== "" ? { republish: { ...v.republish } } : {}),
    sealed: v.sealed,
    deny_delete: v.deny_delete,
    deny_purge: v.deny_purge,
    allow_rollup_hdrs: v.allow_rollup_hdrs,
    allow_direct: v.allow_direct,
    mirror_direct: v.mirror_direct,
    discard_new_per_subject: v.discard_new_per_subject,
    allow_msg_ttl: v.allow_msg_ttl,
    ...(v.compression === "none" ? {} : { compression: v.compression }),
    first_seq: v.first_sequence,
    ...(v.subject_transform.src !== "" && v.subject_transform.dest !== "" ? { subject_transform: { ...v.subject_transform } } : {}),
    consumer_limits: { ...(inactive === undefined ? {} : { inactive_threshold: inactive }), max_ack_pending: v.consumer_limits.max_ack_pending },
    ...(Object.keys(metadata).length > 0 ? { metadata } : {}),
    ...(blank(v.subject_delete_marker_ttl) ? {} : { subject_delete_marker_ttl: durationToNanos(v.subject_delete_marker_ttl) }),
    allow_msg_counter: v.allow_msg_counter,
    allow_msg_schedules: v.allow_msg_schedules,
    allow_atomic_publish: v.allow_atomic_publish,
    ...(v.persist_mode === "default" ? {} : { persist_mode: v.persist_mode }),
  };
  // JSON drops undefined values; dropping them here keeps the object equal to what is sent.
  return parseJson(stringifyJson(config)) as StreamWireConfig;
}
