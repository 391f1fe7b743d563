// Every query key of the application. Keys nest so that invalidating a prefix
// (a connection) reaches everything below it.
export const queryKeys = {
  connections: () => ["connections"] as const,
  connection: (id: string) => ["connections", id] as const,
  connectionDetails: (id: string) => ["connections", id, "details"] as const,
  connectionUiSetting: (id: string | undefined, key: string) => ["connections", id, "ui-settings", key] as const,
  discoveredContexts: () => ["contexts"] as const,
  globalUiSetting: (key: string) => ["ui-setting", key] as const,
  globalSettings: () => ["global_settings"] as const,
  shellInfo: () => ["shellInfo"] as const,
};

export type ListParams = { search?: string; limit?: number; disableCache?: boolean; fuzzyMatch?: boolean };

// Stream keys start with the connection ID itself (no `connections` in front), so
// a stream change invalidates them apart from the rest of the connection.
export const streamKeys = {
  all: (id: string) => [id, "streams"] as const,
  list: (id: string, params: ListParams) => [id, "streams", "list", params] as const,
  stats: (id: string) => [id, "streams", "stream_stats"] as const,
  stream: (id: string, name: string) => [id, "streams", name] as const,
  settings: (id: string, name: string) => [id, "streams", name, "settings"] as const,
  rawConfig: (id: string, name: string) => [id, "streams", name, "raw-config"] as const,
  filterSets: (id: string, name: string) => [id, "streams", name, "filter-sets"] as const,
  relations: (id: string, name: string, params: { maxDepth: number }) => [id, "streams", name, "relations", params] as const,
  consumer: (id: string, name: string, consumer: string) => [id, "streams", name, "consumers", consumer] as const,
};

// Keys of one connection's data below `connections` and its ID.
export const connectionKeys = {
  stream: (id: string, name: string) => ["connections", id, "streams", name] as const,
  consumers: (id: string, name: string) => ["connections", id, "streams", name, "consumers"] as const,
  consumer: (id: string, name: string, consumer: string) => ["connections", id, "streams", name, "consumers", consumer] as const,
  messageHistory: (id: string, name: string, filters: Record<string, unknown>) =>
    ["connections", id, "streams", name, "messages", "history", filters] as const,
  kvBuckets: (id: string) => ["connections", id, "kv_buckets"] as const,
  kvBucketList: (id: string, params: ListParams) => ["connections", id, "kv_buckets", params] as const,
  kvStats: (id: string) => ["connections", id, "kv_bucket_stats"] as const,
  kvBucket: (id: string, bucket: string) => ["connections", id, "kv_buckets", bucket] as const,
  kvKeysWithValues: (id: string, bucket: string, keys: string[]) => ["connections", id, "kv_buckets", bucket, "keys_with_values", { keys }] as const,
  kvKey: (id: string, bucket: string, key: string, revision?: number) =>
    ["connections", id, "kv_buckets", bucket, "key_with_value", key, ...(revision === undefined ? [] : [revision])] as const,
  kvKeys: (id: string, bucket: string, search: string) => ["connections", id, "kv_buckets", bucket, "keys", { search }] as const,
  kvWatchUpdate: (id: string, bucket: string, activity: string, update: string) =>
    ["connections", id, "kv_buckets", bucket, "watch", activity, "updates", update] as const,
  objectStores: (id: string) => ["connections", id, "object_stores"] as const,
  objectStoreList: (id: string, params: ListParams) => ["connections", id, "object_stores", params] as const,
  objectStoreStats: (id: string) => ["connections", id, "object_store_stats"] as const,
  objectStore: (id: string, bucket: string) => ["connections", id, "object_stores", bucket] as const,
  objects: (id: string, bucket: string, params: { search?: string; limit?: number; sort?: string }) =>
    ["connections", id, "object_stores", bucket, "objects", params] as const,
  serviceNames: (id: string) => ["connections", id, "microservice_names"] as const,
  serviceNameList: (id: string, params: { search?: string; disableCache?: boolean; limit?: number }) => ["connections", id, "microservice_names", params] as const,
  serviceStats: (id: string, name: string) => ["connections", id, "microservices", name, "stats"] as const,
  serviceInstance: (id: string, name: string, instance: string) => ["connections", id, "microservices", name, "stats", instance] as const,
  servers: (id: string, params: { disableCache?: boolean }) => ["connections", id, "servers", params] as const,
  accountInfo: (id: string) => ["connections", id, "account_info"] as const,
};
