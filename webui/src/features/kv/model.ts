// Shapes of the key-value answers and the small rules the pages share.
import type { WholeNumber } from "@/lib/wholeNumber";

export interface KvBucketDTO {
  config: {
    name: string;
    description?: string;
    max_msgs_per_subject?: number;
    max_bytes?: WholeNumber;
    max_msg_size?: WholeNumber;
    max_age?: WholeNumber;
    storage?: string;
    num_replicas?: number;
    compression?: string;
    mirror?: { name: string } | null;
    sources?: { name: string }[] | null;
  };
  created?: string;
  state?: { messages?: WholeNumber; bytes?: WholeNumber; last_ts?: string };
  cluster?: { name?: string; leader?: string; replicas?: { name: string; current?: boolean }[] | null } | null;
}

export interface KvKeysDTO {
  keys: string[] | null;
  all: boolean;
  total: number;
}

export interface KvEntryDTO {
  key: string;
  value: string;
  operation: string;
  size: number;
  valueIsComplete: boolean;
  language: string;
  created: string;
  revision: number;
}

export interface KvWatchChangeDTO {
  id: string;
  key: string;
  valueSize: number;
  revision: number;
  created: string;
  operation: string;
}

export const MIRROR_NOTICE = "Bucket is a mirror. Modifications are therefore not allowed.";

const OPERATION_LABELS: Record<string, string> = {
  KeyValuePutOp: "PUT",
  KeyValueDeleteOp: "DELETE",
  KeyValuePurgeOp: "PURGE",
};

export const operationLabel = (op: string | undefined) => OPERATION_LABELS[op ?? ""] ?? "unknown";

// The source bucket's name of a mirror ("KV_" + name is its stream).
export const mirrorSource = (b: KvBucketDTO | undefined) => b?.config.mirror?.name?.replace(/^KV_/, "");

export const bucketName = (b: KvBucketDTO) => b.config.name.replace(/^KV_/, "");

export function replicaCount(b: KvBucketDTO): number {
  return (b.cluster?.replicas?.length ?? 0) + 1;
}

export const plural = (n: number, word: string) => `${word}${n === 1 ? "" : "s"}`;

// "shown / total keys", in the locale's number format.
export function keyCountText(shown: number, total: number): string {
  const f = (n: number) => n.toLocaleString();
  if (total === 0) return "0 keys";
  return `${f(shown)} / ${f(total)} ${plural(total, "key")}`;
}

// The changes of one watch frame: a list of changes; anything else carries none.
export function changesOf(frame: unknown): KvWatchChangeDTO[] {
  if (!Array.isArray(frame)) return [];
  return frame.filter((c): c is KvWatchChangeDTO => !!c && typeof c === "object" && typeof c.id === "string" && typeof c.key === "string");
}

// Between its lists of changes a watch says when it stopped receiving them
// (the connection to its server is down) and when it resumed.
export type KvWatchState = { status: "stopped"; reason: string } | { status: "resumed" };

// The state a watch frame announces, or undefined for any other frame.
export function watchStateOf(frame: unknown): KvWatchState | undefined {
  if (!frame || typeof frame !== "object" || Array.isArray(frame)) return undefined;
  const { status, reason } = frame as { status?: unknown; reason?: unknown };
  if (status === "resumed") return { status };
  if (status === "stopped") return { status, reason: typeof reason === "string" && reason ? reason : "the connection to the server is down" };
  return undefined;
}

// New changes (newest first) in front of the rows, cut to the buffer size.
export function addChanges<T>(rows: T[], changes: T[], bufferSize: number): T[] {
  return [...changes, ...rows].slice(0, bufferSize);
}

export const DEFAULT_BUFFER_SIZE = 100;

export function bufferSizeOf(value: unknown): number {
  return value === undefined ? DEFAULT_BUFFER_SIZE : Number(value);
}

export const MIN_BUFFER_SIZE = 10;
export const MAX_BUFFER_SIZE = 1000;

// Why a buffer size keeps the watch from starting, or undefined.
export function bufferSizeError(bufferSize: number): string | undefined {
  if (Number.isInteger(bufferSize) && bufferSize >= MIN_BUFFER_SIZE && bufferSize <= MAX_BUFFER_SIZE) return undefined;
  return `The buffer size must be a whole number from ${MIN_BUFFER_SIZE} to ${MAX_BUFFER_SIZE}`;
}

// The watch can start with a non-blank key filter and a buffer of 10 to 1000.
export const canStartWatch = (keys: string, bufferSize: number) => keys.trim() !== "" && bufferSizeError(bufferSize) === undefined;

// The label of a change's tab: the key (cut beyond 40 characters), revision, bucket.
export function changeTabLabel(key: string, revision: number, bucket: string): string {
  const shown = key.length > 40 ? `${key.slice(0, 37)}...` : key;
  return `${shown} (${revision}) -> ${bucket}`;
}

// Close codes after which the watch is gone on the backend.
export const WATCH_GONE_CODES = new Set([1006, 1008, 1011]);

export function keysOf(dto: KvKeysDTO | undefined): string[] {
  return dto?.keys ?? [];
}

// Checked keys that a new listing no longer has are dropped.
export function keepListed(checked: string[], listed: string[]): string[] {
  const set = new Set(listed);
  return checked.filter((k) => set.has(k));
}

// The rule a key follows (the NATS key-value key rule).
export const KEY_RULE_TEXT = 'A key holds letters, digits and "-", "/", "_", "=", "." and does not start or end with "."';

// Why a key would be refused, or undefined.
export function keyError(key: string): string | undefined {
  if (key.trim() === "") return "Key is required";
  if (key.length > 100) return "At most 100 characters";
  if (!/^[-/_=.a-zA-Z0-9]+$/.test(key) || key.startsWith(".") || key.endsWith(".")) return KEY_RULE_TEXT;
  return undefined;
}

// A server's refusal of a key change in words the user can act on.
export function keyChangeErrorText(text: string): string {
  if (/\binvalid key\b/.test(text)) return KEY_RULE_TEXT;
  const changed = /wrong last sequence: (\d+)/.exec(text);
  if (changed) return `The key changed since you loaded it: reload to see revision ${changed[1]}`;
  return text;
}
