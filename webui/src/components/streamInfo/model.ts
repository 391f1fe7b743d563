// What the stream cards read of a stream: configured sources and mirror, and the
// server's live information about them.
import type { WholeNumber } from "@/lib/wholeNumber";

export interface SubjectTransform {
  src: string;
  dest: string;
}

export interface SourceConfig {
  name: string;
  opt_start_seq?: WholeNumber;
  opt_start_time?: string;
  filter_subject?: string;
  subject_transforms?: SubjectTransform[] | null;
  external?: { api?: string; deliver?: string } | null;
}

export interface SourceInfo {
  name: string;
  external?: { api?: string; deliver?: string } | null;
  lag?: WholeNumber;
  // Nanoseconds since the source was last active.
  active?: WholeNumber;
  error?: { code?: number; err_code?: number; description?: string } | null;
  exists?: boolean;
}

// Streams read in bucket mode are key-value buckets: names lose the "KV_" prefix.
export const KV_PREFIX = "KV_";
export const bucketName = (stream: string) => (stream.startsWith(KV_PREFIX) ? stream.slice(KV_PREFIX.length) : stream);

export type SourceStatus = { label: string; tone: "red" | "yellow" | "green" };

// The first that applies: missing, failing, far behind, behind, healthy. A lag of
// exactly 10000 counts as "Lag".
export function sourceStatus(info: SourceInfo | undefined): SourceStatus {
  if (info?.exists === false) return { label: "Stream not found", tone: "red" };
  if (info?.error) return { label: "Error", tone: "red" };
  const lag = info?.lag ?? 0;
  if (lag > 10000) return { label: "High Lag", tone: "yellow" };
  if (lag > 0) return { label: "Lag", tone: "yellow" };
  return { label: "Healthy", tone: "green" };
}

// A time worth showing: not the zero time of either epoch.
export const isShownTime = (ts: unknown): ts is string => typeof ts === "string" && ts !== "" && !/^(0001|1970)/.test(ts);

export interface MetadataSplit {
  user: [string, string][];
  nats: [string, string][];
}

export function splitMetadata(metadata: Record<string, string> | null | undefined): MetadataSplit {
  const entries = Object.entries(metadata ?? {}).sort(([a], [b]) => a.localeCompare(b));
  return { user: entries.filter(([k]) => !k.startsWith("_nats.")), nats: entries.filter(([k]) => k.startsWith("_nats.")) };
}

// Long rows put the value under the key.
export const isStackedRow = (key: string, value: string) => key.length + value.length > 32;
