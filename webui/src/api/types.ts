// The answer shapes of the backend that more than one feature reads. Only the
// fields the UI reads are named; the rest pass through untyped.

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
  messages: number;
  bytes: number;
  first_seq?: number;
  last_seq?: number;
  consumer_count?: number;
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
  bytes: number;
  messages: number;
  consumers: number;
  biggest_by_bytes: { stream_name: string; bytes: number }[] | null;
  biggest_by_msgs: { stream_name: string; msgs: number }[] | null;
  biggest_by_consumers: { stream_name: string; consumers: number }[] | null;
  storage_stats: { memory: number; file: number };
}

export interface KvBucketStatsDTO {
  count: number;
  bytes: number;
  values: number;
  biggestByBytes: { bucket_name: string; bytes: number }[] | null;
  biggestByValues: { bucket_name: string; values: number }[] | null;
  storageStats: { memory: number; file: number };
}

export interface ObjectStoreDTO {
  bucket: string;
  replicas?: number;
  storage?: string;
  sealed?: boolean;
  size?: number;
  [key: string]: unknown;
}

export interface ObjectStoreStatsDTO {
  buckets: number;
  total_size: number;
  sealed: number;
  biggest_by_size: { bucket: string; size: number }[] | null;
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
