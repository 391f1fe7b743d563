// The bucket form's values, their defaults, the values taken from an existing
// bucket, and the configuration sent to the backend.
import { formatDurationForField, INVALID_DURATION_MESSAGE, isValidDuration } from "@/lib/notation/duration";
import { splitTags } from "@/components/form";
import { INVALID_SIZE_MESSAGE } from "@/lib/notation/byteSize";
import type { WholeNumber } from "@/lib/wholeNumber";

export type FormMode = "create" | "edit" | "duplicate" | "mirror";

export interface KeyValueRow {
  key: string;
  value: string;
}

export interface KvFormValues {
  name: string;
  description: string;
  storage: "file" | "memory";
  replicas: number;
  history: number;
  // Byte counts: exact whole numbers (a bigint beyond 2^53 - 1).
  maxBucketSize: WholeNumber;
  cluster: string;
  ttl: string;
  maxValueSize: WholeNumber;
  // Placement tags joined with ", ".
  tags: string;
  compression: boolean;
  markerTtl: string;
  metadata: KeyValueRow[];
  republish_enabled: boolean;
  republish: { source: string; destination: string; headers_only: boolean };
  mirror_enabled: boolean;
  // The domain is not shown when editing; it is still sent back as it was.
  mirror: { name: string; domain: string };
  sources: string[];
}

export const DEFAULT_VALUES: KvFormValues = {
  name: "",
  description: "",
  storage: "file",
  replicas: 1,
  history: 1,
  maxBucketSize: 0,
  cluster: "",
  ttl: "",
  maxValueSize: 0,
  tags: "",
  compression: false,
  markerTtl: "",
  metadata: [],
  republish_enabled: false,
  republish: { source: "", destination: "", headers_only: false },
  mirror_enabled: false,
  mirror: { name: "", domain: "" },
  sources: [],
};

// The fields as the form labels them, by path.
export const KV_FIELD_LABELS: Record<string, string> = {
  name: "Bucket Name",
  description: "Description",
  storage: "Storage",
  replicas: "Replicas",
  history: "History Values",
  maxBucketSize: "Max Bucket Size",
  cluster: "Cluster Placement",
  ttl: "Maximum Age",
  maxValueSize: "Max Value Size",
  tags: "Tags",
  compression: "Compression",
  markerTtl: "Limit Marker TTL",
  metadata: "Metadata",
  republish_enabled: "Enable Republish",
  "republish.source": "Republish Source",
  "republish.destination": "Republish Destination",
  "republish.headers_only": "Republish Headers Only",
  mirror_enabled: "Mirror Bucket",
  "mirror.name": "Source Bucket",
  "mirror.domain": "Domain",
  sources: "Source Buckets",
};

export interface StreamConfigLike {
  name: string;
  description?: string;
  storage?: string;
  num_replicas?: number;
  max_msgs_per_subject?: number;
  max_bytes?: WholeNumber;
  max_msg_size?: WholeNumber;
  max_age?: WholeNumber;
  compression?: string;
  placement?: { cluster?: string; tags?: string[] } | null;
  mirror?: { name: string; external?: { api?: string } | null } | null;
  sources?: { name: string }[] | null;
  metadata?: Record<string, string> | null;
  republish?: { src?: string; dest?: string; headers_only?: boolean } | null;
  subject_delete_marker_ttl?: WholeNumber;
}

const bucketOf = (stream: string) => stream.replace(/^KV_/, "");

// "$JS.<domain>.API" names the domain of a mirror's source.
export function domainOfApi(api: string | undefined): string {
  const m = /^\$JS\.(.+)\.API$/.exec(api ?? "");
  return m ? m[1] : "";
}

export function valuesFromBucket(c: StreamConfigLike, mode: FormMode): KvFormValues {
  const name = bucketOf(c.name);
  const base: KvFormValues = {
    name: mode === "duplicate" ? "" : mode === "mirror" ? `${name}_mirror` : name,
    description: c.description ?? "",
    storage: c.storage === "file" ? "file" : "memory",
    replicas: c.num_replicas ?? 1,
    history: c.max_msgs_per_subject ?? 1,
    maxBucketSize: (c.max_bytes ?? 0) > 0 ? c.max_bytes! : 0,
    cluster: c.placement?.cluster ?? "",
    ttl: c.max_age ? formatDurationForField(c.max_age) : "",
    maxValueSize: (c.max_msg_size ?? 0) > 0 ? c.max_msg_size! : 0,
    tags: (c.placement?.tags ?? []).join(", "),
    compression: c.compression === "s2",
    markerTtl: c.subject_delete_marker_ttl ? formatDurationForField(c.subject_delete_marker_ttl) : "",
    metadata: Object.entries(c.metadata ?? {})
      .filter(([k]) => !k.startsWith("_nats."))
      .map(([key, value]) => ({ key, value })),
    republish_enabled: !!c.republish,
    republish: { source: c.republish?.src ?? "", destination: c.republish?.dest ?? "", headers_only: !!c.republish?.headers_only },
    mirror_enabled: !!c.mirror,
    mirror: { name: c.mirror ? bucketOf(c.mirror.name) : "", domain: domainOfApi(c.mirror?.external?.api ?? undefined) },
    sources: (c.sources ?? []).map((s) => bucketOf(s.name)),
  };
  if (mode === "mirror") return { ...base, mirror_enabled: true, mirror: { name, domain: "" }, sources: [], markerTtl: "" };
  return base;
}

// A byte count goes out as its exact decimal integer: the create route and the
// preview both read that as bytes, whatever the browser's locale.
export const sizeText = (bytes: WholeNumber) => (bytes > 0 ? String(typeof bytes === "number" ? Math.round(bytes) : bytes) : "");

export function bucketConfig(v: KvFormValues) {
  const mirror = v.mirror_enabled && v.mirror.name.trim() !== "";
  const sources = v.sources.map((s) => s.trim()).filter((s) => s !== "");
  const republish = v.republish_enabled && v.republish.source.trim() !== "" && v.republish.destination.trim() !== "";
  const cluster = v.cluster.trim();
  return {
    bucket: v.name,
    description: v.description,
    storage: v.storage,
    replicas: v.replicas,
    history: v.history,
    max_bucket_size: sizeText(v.maxBucketSize),
    cluster: cluster === "none" ? "" : cluster,
    ttl: v.ttl.trim() === "" ? "" : v.ttl,
    limit_marker_ttl: v.markerTtl.trim() === "" ? "" : v.markerTtl,
    max_value_size: sizeText(v.maxValueSize),
    tags: splitTags(v.tags),
    compression: v.compression,
    metadata: Object.fromEntries(v.metadata.filter((r) => r.key.trim() !== "").map((r) => [r.key.trim(), r.value])),
    republish_source: republish ? v.republish.source : "",
    republish_destination: republish ? v.republish.destination : "",
    republish_headers: republish ? v.republish.headers_only : false,
    ...(mirror ? { mirror_name: v.mirror.name.trim(), ...(v.mirror.domain.trim() ? { mirror_domain: v.mirror.domain.trim() } : {}) } : {}),
    ...(sources.length > 0 ? { sources } : {}),
  };
}

// What validation needs to know besides the values.
export interface ValidationContext {
  mode: FormMode;
  // The limit marker TTL of the edited bucket in nanoseconds.
  originalMarkerTtl?: WholeNumber;
}

// Messages of the rules the form checks on submit, by field path.
export function validate(v: KvFormValues, ctx: ValidationContext = { mode: "create" }): Record<string, string> {
  const e: Record<string, string> = {};
  if (v.name.length < 1) e.name = "Bucket name is required";
  else if (v.name.length > 50) e.name = "Bucket name must be 50 characters or less";
  else if (!/^[A-Za-z0-9_-]+$/.test(v.name)) e.name = "Bucket name can only contain letters, numbers, underscores, and hyphens";
  if (v.description.length > 100) e.description = "Description must be 100 characters or less";
  if (!(v.replicas >= 1)) e.replicas = "Replicas must be at least 1";
  else if (v.replicas > 5) e.replicas = "Replicas cannot exceed 5";
  if (!(v.history >= 1)) e.history = "History must be at least 1";
  else if (v.history > 64) e.history = "History cannot exceed 64";
  // An unreadable size holds NaN; its field says why.
  if (Number.isNaN(v.maxBucketSize)) e.maxBucketSize = INVALID_SIZE_MESSAGE;
  if (Number.isNaN(v.maxValueSize)) e.maxValueSize = INVALID_SIZE_MESSAGE;
  if (!isValidDuration(v.ttl)) e.ttl = INVALID_DURATION_MESSAGE;
  if (!isValidDuration(v.markerTtl)) e.markerTtl = INVALID_DURATION_MESSAGE;
  else if (ctx.mode === "edit" && (ctx.originalMarkerTtl ?? 0) > 0 && v.markerTtl.trim() === "")
    e.markerTtl = "Marker TTL cannot be removed once set. You can update the duration, but cannot clear it.";
  v.sources.forEach((s, i) => {
    if (s.length < 1) e[`sources.${i}`] = "Source bucket name is required";
  });
  if (v.republish_enabled && (v.republish.source.trim() === "" || v.republish.destination.trim() === ""))
    e["republish.source"] = "Both source and destination are required when republish is enabled";
  if (v.mirror_enabled && v.mirror.name.trim() === "") e["mirror.name"] = "Mirror name is required when mirror is enabled";
  if (v.mirror_enabled && v.sources.length > 0) e.mirror_enabled = "Cannot use both mirror and sources at the same time";
  return e;
}

// The values kept when "Create another" starts the next bucket.
export const nextBucketValues = (v: KvFormValues): KvFormValues => ({ ...v, name: "", description: "" });

// The file name offered when a previewed configuration is saved.
export function previewFileName(preview: unknown): string {
  const name = (preview as { name?: unknown } | null)?.name;
  const bucket = typeof name === "string" && name !== "" ? bucketOf(name) : "kv-bucket";
  return `${bucket}-config.json`;
}
