// The answer shapes of the backend that more than one feature reads. Only the
// fields the UI reads are named; the rest pass through untyped. The server's
// 64-bit counts, sizes and sequences are whole numbers: a bigint beyond 2^53 - 1.
import type { WholeNumber } from "@/lib/wholeNumber";

// The list envelope of paged routes.
export interface Page<T> {
  items: T[] | null;
  total: number;
  last_page: boolean;
}

export interface StreamConfigDTO {
  name: string;
  description?: string;
  subjects?: string[] | null;
  storage?: string;
  num_replicas?: number;
  sealed?: boolean;
  mirror?: { name: string } | null;
  sources?: { name: string }[] | null;
  [key: string]: unknown;
}

export interface StreamStateDTO {
  messages: WholeNumber;
  bytes: WholeNumber;
  first_seq?: WholeNumber;
  last_seq?: WholeNumber;
  consumer_count?: WholeNumber;
  [key: string]: unknown;
}

export interface StreamDTO {
  config: StreamConfigDTO;
  state: StreamStateDTO;
  created?: string;
  [key: string]: unknown;
}

export interface StreamStatsDTO {
  count: number;
  bytes: WholeNumber;
  messages: WholeNumber;
  consumers: WholeNumber;
  biggest_by_bytes: { stream_name: string; bytes: WholeNumber }[] | null;
  biggest_by_msgs: { stream_name: string; msgs: WholeNumber }[] | null;
  biggest_by_consumers: { stream_name: string; consumers: WholeNumber }[] | null;
  storage_stats: { memory: number; file: number };
}

export interface KvBucketStatsDTO {
  count: number;
  bytes: WholeNumber;
  values: WholeNumber;
  biggestByBytes: { bucket_name: string; bytes: WholeNumber }[] | null;
  biggestByValues: { bucket_name: string; values: WholeNumber }[] | null;
  storageStats: { memory: number; file: number };
}

export interface ObjectStoreDTO {
  bucket: string;
  replicas?: number;
  storage?: string;
  sealed?: boolean;
  size?: WholeNumber;
  [key: string]: unknown;
}

export interface ObjectStoreStatsDTO {
  buckets: number;
  total_size: WholeNumber;
  sealed: number;
  biggest_by_size: { bucket: string; size: WholeNumber }[] | null;
  memory_storage: number;
  file_storage: number;
}

export interface ServerDTO {
  info?: { name?: string; id?: string; cluster?: string; tags?: (string | Record<string, string>)[] | null; [key: string]: unknown };
  stats?: { connections?: number; mem?: number; [key: string]: unknown };
  [key: string]: unknown;
}

export type ItemList<T> = { items: T[]; total: number; lastPage: boolean };

// A page's items, never null.
export function pageItems<T>(page: Page<T> | undefined): ItemList<T> {
  return { items: page?.items ?? [], total: page?.total ?? 0, lastPage: page?.last_page ?? true };
}
