// The bucket form's values, their defaults, the values taken from an existing
// bucket, and the configuration sent to the backend.
import { formatDurationForField } from "@/lib/notation/duration";

export type FormMode = "create" | "edit" | "duplicate" | "mirror";

export interface KvFormValues {
  name: string;
  description: string;
  storage: "file" | "memory";
  replicas: number;
  history: number;
  maxBucketSize: number;
  maxValueSize: number;
  ttl: string;
  mirror_enabled: boolean;
  mirror: { name: string; domain: string };
  // Configuration the form does not show, sent back unchanged on edit.
  kept: { cluster: string; tags: string[]; compression: boolean; markerTtl: string; metadata: Record<string, string>; sources: string[] };
}

export const DEFAULT_VALUES: KvFormValues = {
  name: "",
  description: "",
  storage: "file",
  replicas: 1,
  history: 1,
  maxBucketSize: 0,
  maxValueSize: 0,
  ttl: "",
  mirror_enabled: false,
  mirror: { name: "", domain: "" },
  kept: { cluster: "", tags: [], compression: false, markerTtl: "", metadata: {}, sources: [] },
};

export interface StreamConfigLike {
  name: string;
  description?: string;
  storage?: string;
  num_replicas?: number;
  max_msgs_per_subject?: number;
  max_bytes?: number;
  max_msg_size?: number;
  max_age?: number;
  compression?: string;
  placement?: { cluster?: string; tags?: string[] } | null;
  mirror?: { name: string; external?: { api?: string } | null } | null;
  sources?: { name: string }[] | null;
  metadata?: Record<string, string> | null;
  subject_delete_marker_ttl?: number;
}

const bucketOf = (stream: string) => stream.replace(/^KV_/, "");

// "$JS.<domain>.API" names the domain of a mirror's source.
export function domainOfApi(api: string | undefined): string {
  const m = /^\$JS\.(.+)\.API$/.exec(api ?? "");
  return m ? m[1] : "";
}

export function valuesFromBucket(c: StreamConfigLike, mode: FormMode): KvFormValues {
  const name = bucketOf(c.name);
  const userMetadata = Object.fromEntries(Object.entries(c.metadata ?? {}).filter(([k]) => !k.startsWith("_nats.")));
  const base: KvFormValues = {
    name: mode === "duplicate" ? "" : mode === "mirror" ? `${name}_mirror` : name,
    description: c.description ?? "",
    storage: c.storage === "file" ? "file" : "memory",
    replicas: c.num_replicas ?? 1,
    history: c.max_msgs_per_subject ?? 1,
    maxBucketSize: (c.max_bytes ?? 0) > 0 ? c.max_bytes! : 0,
    maxValueSize: (c.max_msg_size ?? 0) > 0 ? c.max_msg_size! : 0,
    ttl: c.max_age ? formatDurationForField(c.max_age) : "",
    mirror_enabled: !!c.mirror,
    mirror: { name: c.mirror ? bucketOf(c.mirror.name) : "", domain: domainOfApi(c.mirror?.external?.api ?? undefined) },
    kept: {
      cluster: c.placement?.cluster ?? "",
      tags: c.placement?.tags ?? [],
      compression: !!c.compression && c.compression !== "none",
      markerTtl: c.subject_delete_marker_ttl ? formatDurationForField(c.subject_delete_marker_ttl) : "",
      metadata: userMetadata,
      sources: (c.sources ?? []).map((s) => bucketOf(s.name)),
    },
  };
  if (mode === "mirror") return { ...base, mirror_enabled: true, mirror: { name, domain: "" }, kept: { ...base.kept, sources: [], markerTtl: "" } };
  return base;
}

// A byte count goes out as its exact decimal integer: the create route and the
// preview both read that as bytes, whatever the browser's locale.
export const sizeText = (bytes: number) => (bytes > 0 ? String(Math.round(bytes)) : "");

export function bucketConfig(v: KvFormValues) {
  const mirror = v.mirror_enabled && v.mirror.name.trim() !== "";
  const sources = v.kept.sources.map((s) => s.trim()).filter((s) => s !== "");
  return {
    bucket: v.name,
    description: v.description,
    storage: v.storage,
    replicas: v.replicas,
    history: v.history,
    max_bucket_size: sizeText(v.maxBucketSize),
    cluster: v.kept.cluster.trim() === "none" ? "" : v.kept.cluster.trim(),
    ttl: v.ttl.trim() === "" ? "" : v.ttl,
    limit_marker_ttl: v.kept.markerTtl,
    max_value_size: sizeText(v.maxValueSize),
    tags: v.kept.tags,
    compression: v.kept.compression,
    metadata: v.kept.metadata,
    republish_source: "",
    republish_destination: "",
    republish_headers: false,
    ...(mirror ? { mirror_name: v.mirror.name.trim(), ...(v.mirror.domain.trim() ? { mirror_domain: v.mirror.domain.trim() } : {}) } : {}),
    ...(sources.length > 0 && !mirror ? { sources } : {}),
  };
}

// Messages of the rules the form checks on submit, by field.
export function validate(v: KvFormValues): Record<string, string> {
  const e: Record<string, string> = {};
  if (v.name.length < 1) e.name = "Bucket name is required";
  else if (v.name.length > 50) e.name = "Bucket name must be 50 characters or less";
  else if (!/^[A-Za-z0-9_-]+$/.test(v.name)) e.name = "Bucket name can only contain letters, numbers, underscores, and hyphens";
  if (v.description.length > 100) e.description = "Description must be 100 characters or less";
  if (v.replicas < 1) e.replicas = "Replicas must be at least 1";
  else if (v.replicas > 5) e.replicas = "Replicas cannot exceed 5";
  if (v.history < 1) e.history = "History must be at least 1";
  else if (v.history > 64) e.history = "History cannot exceed 64";
  if (v.mirror_enabled && v.mirror.name.trim() === "") e.mirror = "Mirror name is required when mirror is enabled";
  return e;
}

// JSON with every object's keys sorted, indented by 2 spaces.
export function sortedJson(value: unknown): string {
  const sort = (x: unknown): unknown =>
    Array.isArray(x) ? x.map(sort) : x && typeof x === "object" ? Object.fromEntries(Object.keys(x).sort().map((k) => [k, sort((x as Record<string, unknown>)[k])])) : x;
  return JSON.stringify(sort(value), null, 2);
}
