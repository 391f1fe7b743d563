// KVService: the key-value buckets of every connection as the routes serve
// them. Buckets are listed, counted, created and changed through JetStream
// management requests; keys and values through the NATS client's bucket
// operations; watches run as KV_WATCH activities with an in-memory store.
// No HTTP here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/mutex.h"
#include "kv/bucket_config.h"
#include "kv/entry.h"
#include "kv/read_handles.h"
#include "kv/watch_store.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "stream/stream_handle.h"

namespace zorv::connection {
class ActiveConnectionManager;
}
namespace zorv::cache {
class Cache;
}
namespace zorv::activity {
class Activity;
class ActivityManager;
}
namespace zorv::natsutil {
class JetStreamContext;
}

namespace zorv::kv {

class Bucket;
class RunningWatch;

struct BucketPage {
  std::vector<stream::StreamHandlePtr> items;
  int64_t total = 0;  // every match, kept or not
};

struct BucketStat {
  std::string bucket_name;
  uint64_t amount = 0;  // bytes or values
};

struct KVBucketStats {
  int64_t count = 0;
  uint64_t values = 0;
  uint64_t bytes = 0;
  std::vector<BucketStat> biggest_by_bytes;
  std::vector<BucketStat> biggest_by_values;
  uint64_t memory = 0;
  uint64_t file = 0;
};

struct KeysResult {
  std::vector<std::string> keys;
  bool all = true;
  int64_t total = 0;
};

struct KVValueEntryWithType {
  Entry entry;
  std::string language;
};

struct UpdateBucketDryRunResult {
  nlohmann::json original_config;
  OrderedJson updated_config;
};

struct StartWatchBucketOptions {
  std::string connection_id;
  std::string bucket_name;
  std::string keys;
  std::string tab_id;
  int64_t buffer_size = 100;
};

// A socket's subscription to a watch: the store unsubscribes the queue, and
// the watch's activity tells why the watch ended.
struct WatchSubscription {
  std::shared_ptr<WatchUpdates> store;
  std::shared_ptr<WatchUpdatesQueue> queue;
  std::shared_ptr<activity::Activity> activity;
};

inline constexpr size_t kMaxListedKeys = 10000;

class KVService {
 public:
  // env starts the watches' threads; activity_manager may be null for
  // callers that never watch (the bulk deletion); cache may be null, then
  // every list is fetched.
  KVService(platform::Env& env, connection::ActiveConnectionManager& connections,
            activity::ActivityManager* activity_manager, cache::Cache* cache, logging::Logger log);
  // Stops every watch and waits for its tasks.
  ~KVService();
  KVService(const KVService&) = delete;
  KVService& operator=(const KVService&) = delete;

  // Buckets.
  base::Result<BucketPage> GetAllBuckets(const std::string& connection_id, const std::string& search, int64_t limit,
                                         bool use_cache, bool fuzzy);
  // The page's items as stream views with the bucket name in config.name.
  base::Result<OrderedJson> GetAllBucketsAsStreamDTOs(const std::string& connection_id, const std::string& search,
                                                      int64_t limit, bool use_cache, bool fuzzy);
  base::Result<KVBucketStats> GetKVBucketStats(const std::string& connection_id);
  base::Result<OrderedJson> GetBucket(const std::string& connection_id, const std::string& bucket);
  base::Status DeleteBucket(const std::string& connection_id, const std::string& bucket);
  base::Status CompactBucket(const std::string& connection_id, const std::string& bucket);

  // Configuration.
  base::Status CreateBucket(const std::string& connection_id, const BucketConfigDTO& dto);
  base::Result<OrderedJson> PrepareFromKeyValueConfig(const std::string& connection_id, const BucketConfigDTO& dto);
  base::Status UpdateBucket(const std::string& connection_id, const nlohmann::json& stream_config);
  base::Result<UpdateBucketDryRunResult> UpdateBucketDryRun(const std::string& connection_id,
                                                            const std::string& bucket, const BucketConfigDTO& dto);

  // Keys and values.
  base::Result<KeysResult> GetBucketKeys(const std::string& connection_id, const std::string& bucket,
                                         const std::string& search);
  base::Result<uint64_t> CreateBucketKey(const std::string& connection_id, const std::string& bucket,
                                         const std::string& key, const std::string& value);
  // No revision: the latest entry.
  base::Result<KVValueEntryWithType> GetBucketKeyWithValue(const std::string& connection_id,
                                                           const std::string& bucket, const std::string& key,
                                                           std::optional<uint64_t> revision);
  base::Result<uint64_t> UpdateBucketKey(const std::string& connection_id, const std::string& bucket,
                                         const std::string& key, const std::string& value, bool ensure_revision,
                                         uint64_t revision);
  // The latest entry of each key, at most 5 fetched at once; the first
  // failure fails the whole.
  base::Result<std::map<std::string, KVValueEntryWithType>> GetBucketKeysWithValues(
      const std::string& connection_id, const std::string& bucket, const std::vector<std::string>& keys);
  base::Status PurgeBucketKey(const std::string& connection_id, const std::string& bucket, const std::string& key);
  base::Status DeleteBucketKey(const std::string& connection_id, const std::string& bucket, const std::string& key);

  // Watches.
  base::Result<std::string> StartWatchBucket(const StartWatchBucketOptions& options);
  // Aborts and deletes the watch's activity. Only a running KV_WATCH of that
  // connection is stopped; any other ID is kNotFound.
  base::Status StopWatchBucket(const std::string& connection_id, const std::string& activity_id);
  // A queue of the watch's news, its history first.
  base::Result<WatchSubscription> GetWatchUpdates(const std::string& activity_id);
  base::Result<WatchUpdateEntry> GetWatchUpdateEntryById(const std::string& activity_id,
                                                         const std::string& update_id);
  base::Status ClearWatchUpdates(const std::string& activity_id);

  const logging::Logger& log() const { return log_; }

 private:
  using StreamList = std::shared_ptr<const std::vector<stream::StreamHandlePtr>>;
  base::Result<StreamList> GetCachedBuckets(const std::string& connection_id, bool use_cache);
  base::Result<std::shared_ptr<natsutil::JetStreamContext>> JetStream(const std::string& connection_id,
                                                                      const char* failure) const;
  base::Result<Bucket> OpenBucket(const std::string& connection_id, const std::string& bucket) const;
  // Reads entries of the bucket: through its kept read handle when there is
  // one (`read_kept`, which says whether it could tell), otherwise, or when
  // it could not, through a handle opened now (`read_opened`), which is kept
  // for the next read. Both keep their answer; the result is the failure to
  // open the bucket.
  base::Status ReadBucket(const std::string& connection_id, const std::string& bucket,
                          const std::function<bool(const Bucket& kept)>& read_kept,
                          const std::function<void(const Bucket& opened)>& read_opened);
  std::shared_ptr<RunningWatch> FindWatch(const std::string& activity_id) const EXCLUDES(mu_);
  // Called by a watch's own task once it has ended.
  void RemoveWatchUpdates(const std::string& activity_id) EXCLUDES(mu_);

  platform::Env& env_;
  connection::ActiveConnectionManager& connections_;
  activity::ActivityManager* activity_manager_;
  cache::Cache* cache_;
  logging::Logger log_;
  ReadHandles read_handles_;
  mutable base::SharedMutex mu_;
  std::map<std::string, std::shared_ptr<RunningWatch>> watch_updates_ GUARDED_BY(mu_);
  // Ended watches whose tasks are joined later (a task cannot join itself).
  std::vector<std::shared_ptr<RunningWatch>> ended_ GUARDED_BY(mu_);
};

}  // namespace zorv::kv
