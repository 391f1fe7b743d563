// KVService: bucket lists, statistics, one bucket, deletion, compaction and
// the configuration routes.
#include <algorithm>

#include "activity/activity_manager.h"
#include "cache/cache.h"
#include "connection/active_connection_manager.h"
#include "connection/jsm.h"
#include "kv/client.h"
#include "kv/names.h"
#include "kv/running_watch.h"
#include "kv/service.h"
#include "searchutil/fuzzy.h"
#include "stream/dto.h"

namespace zorv::kv {
namespace {

using Json = nlohmann::json;
using stream::StreamHandle;
using stream::StreamHandlePtr;

// Namespace of the cached stream lists inside the shared cache; within it, GetCachedBuckets keys
// each list by connection ID.
constexpr char kBucketsCacheKey[] = "kv_buckets";

// Every stream of the account whose name begins with "KV_", in the
// server's order. A page stands for its streams and those the cluster could
// not answer for in time (left out); the next page starts after both.
base::Result<std::vector<StreamHandlePtr>> ListBucketStreams(const connection::JetStreamManager& jsm) {
  // Pages through the account with STREAM.LIST, moving the offset by what each page covers, not by
  // how many buckets it yielded. With a total of 300 and pages covering 256 and then 44, the
  // offset goes 0, 256, 300 and the loop ends. Any failed page fails the whole listing, so callers
  // never see a partial list.
  std::vector<StreamHandlePtr> buckets;
  int64_t offset = 0;
  while (true) {
    auto reply = jsm.Request("STREAM.LIST", Json{{"offset", offset}});
    if (!reply.ok()) return reply.error();
    // Worked out before the loop below moves the stream objects out of the reply. A page that
    // covers nothing ends the listing; without that check the offset would stand still and the
    // same request would repeat for as long as the total stayed above it.
    const int64_t covered = connection::ListPageCoverage(*reply, "streams");
    if (covered == 0) break;
    offset += covered;
    if (auto streams = reply->find("streams"); streams != reply->end() && streams->is_array()) {
      for (Json& info : *streams) {
        // Each element is moved into its handle, which leaves the reply's array hollow but its
        // "total" intact for the check after the loop.
        auto handle = std::make_shared<StreamHandle>(std::move(info));
        if (IsBucketStream(handle->name())) buckets.push_back(std::move(handle));
      }
    }
    if (offset >= reply->value("total", int64_t{0})) break;
  }
  return buckets;
}

// Reads one counter from the stream's "state" object. A missing state, a missing key or a value
// not held as an unsigned integer all count as 0, so the sums and rankings built on it need no
// error path. The JSON parser stores non-negative integers as unsigned, so ordinary counters pass
// the test.
uint64_t StateNumber(const StreamHandle& stream, const char* key) {
  StreamHandle::InfoPtr info = stream.Info();
  auto state = info->find("state");
  if (state == info->end() || !state->is_object()) return 0;
  auto value = state->find(key);
  return value != state->end() && value->is_number_unsigned() ? value->get<uint64_t>() : 0;
}

// Takes the vector by value because it sorts it: the caller's list is shared and const, and
// GetKVBucketStats ranks the same list twice by different keys. Only the handles are copied, not
// the stream information.
std::vector<BucketStat> TopFive(std::vector<StreamHandlePtr> streams, const char* key) {
  // Largest first. Buckets with equal numbers come in no fixed order, since std::sort is not
  // stable.
  std::sort(streams.begin(), streams.end(),
            [key](const auto& a, const auto& b) { return StateNumber(*a, key) > StateNumber(*b, key); });
  std::vector<BucketStat> top;
  // Fewer than five buckets give a shorter list, and none give an empty one.
  for (size_t i = 0; i < streams.size() && i < 5; ++i) {
    top.push_back({BucketOfStream(streams[i]->name()), StateNumber(*streams[i], key)});
  }
  return top;
}

// The stream's form with config.name replaced by the bucket's name, so that KV_orders shows as
// orders. Other fields stay as StreamToDTO wrote them, and a view without a config object is
// returned unchanged.
OrderedJson BucketView(const StreamHandle& stream) {
  OrderedJson view = stream::StreamToDTO(stream);
  if (view.contains("config") && view["config"].is_object()) view["config"]["name"] = BucketOfStream(stream.name());
  return view;
}

}  // namespace

// The cache may be null, in which case GetCachedBuckets asks the server each time. The environment
// and the connection manager are held by reference and must outlive the service.
KVService::KVService(platform::Env& env, connection::ActiveConnectionManager& connections,
                     activity::ActivityManager* activity_manager, cache::Cache* cache, logging::Logger log)
    : env_(env),
      connections_(connections),
      activity_manager_(activity_manager),
      cache_(cache),
      log_(std::move(log)) {}

// Shuts down in three steps: take the watches out of both containers under the lock, ask all of
// them to stop, then release them. Stopping all before releasing any lets them wind down side by
// side instead of one after another.
KVService::~KVService() {
  std::vector<std::shared_ptr<RunningWatch>> watches;
  {
    base::MutexLock lock(mu_);
    // Moving the pointers out leaves empty ones in the map, which is why it is cleared before the
    // lock is released.
    for (auto& [id, watch] : watch_updates_) watches.push_back(std::move(watch));
    watch_updates_.clear();
    watches.insert(watches.end(), ended_.begin(), ended_.end());
    ended_.clear();
  }
  for (auto& watch : watches) watch->Stop();
  // Joins each watch's tasks, outside the lock their ends take.
  watches.clear();
}

// The caller passes the error prefix, so each route keeps its own wording for the same failure.
base::Result<std::shared_ptr<natsutil::JetStreamContext>> KVService::JetStream(const std::string& connection_id,
                                                                               const char* failure) const {
  auto js = connections_.GetJetStreamContextForID(connection_id);
  if (!js.ok()) return base::Error::Wrap(failure, js.error());
  return *js;
}

// Opens a new handle on each call. Bucket::Open checks the name, so callers need not do so first.
base::Result<Bucket> KVService::OpenBucket(const std::string& connection_id, const std::string& bucket) const {
  auto js = JetStream(connection_id, "failed to get jetstream");
  if (!js.ok()) return js.error();
  auto opened = Bucket::Open(*js, bucket);
  if (!opened.ok()) return base::Error::Wrap("failed to get jetstream kv", opened.error());
  return opened;
}

// With use_cache false the cache is neither read nor written: the caller gets a fresh list, while
// an older cached one stays in place for others. The list is a shared pointer to a const vector,
// so a cache hit copies no streams and no caller can reorder what others are reading.
base::Result<KVService::StreamList> KVService::GetCachedBuckets(const std::string& connection_id, bool use_cache) {
  std::optional<cache::TypedCache<StreamList>> cached;
  if (use_cache && cache_ != nullptr) cached.emplace(*cache_, kBucketsCacheKey);
  if (cached) {
    if (auto hit = cached->Get(connection_id)) return *hit;
  }
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return base::Error::Wrap("failed to get jetstream manager", jsm.error());
  auto listed = ListBucketStreams(**jsm);
  if (!listed.ok()) return base::Error::Wrap("failed to get jetstream EachStream", listed.error());
  StreamList list = std::make_shared<const std::vector<StreamHandlePtr>>(std::move(*listed));
  // Only a complete listing gets here, so an error is never cached and the next call tries again.
  if (cached) cached->Set(connection_id, list);
  return list;
}

// Filters, counts and limits the bucket streams. The total counts every match, also those the
// limit leaves out, so it can exceed the number of items. A limit of 0 or less means no limit.
base::Result<BucketPage> KVService::GetAllBuckets(const std::string& connection_id, const std::string& search,
                                                  int64_t limit, bool use_cache, bool fuzzy) {
  auto streams = GetCachedBuckets(connection_id, use_cache);
  if (!streams.ok()) {
    log_.Error("failed to list buckets", {{"connectionID", connection_id}, logging::Err(streams.error())});
    return streams.error();
  }
  std::string query = search;
  // Lowercased through unsigned char, because std::tolower is undefined for negative values, which
  // bytes of non-ASCII text can be where char is signed.
  std::transform(query.begin(), query.end(), query.begin(), [](unsigned char c) { return std::tolower(c); });
  std::vector<std::pair<StreamHandlePtr, double>> hits;
  BucketPage page;
  for (const StreamHandlePtr& stream : **streams) {
    // With an empty query every stream keeps the score 1 and matches.
    double score = 1;
    if (!query.empty()) {
      score = searchutil::FuzzyMatch(fuzzy ? "KV: " + stream->name() : stream->name(), query);
      if (score <= 0) continue;
    }
    ++page.total;
    // A fuzzy search has to collect every hit, since the best score may come last. Otherwise the
    // limit applies here, in the server's order: with limit 2 and KV_c, KV_a, KV_b listed, the
    // first two are kept, sorted below to KV_a, KV_c, and the total is 3.
    if (fuzzy || limit <= 0 || static_cast<int64_t>(hits.size()) < limit) hits.emplace_back(stream, score);
  }
  if (fuzzy) {
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (limit > 0 && static_cast<int64_t>(hits.size()) > limit) hits.resize(static_cast<size_t>(limit));
  } else {
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first->name() < b.first->name(); });
  }
  for (auto& hit : hits) page.items.push_back(std::move(hit.first));
  return page;
}

base::Result<OrderedJson> KVService::GetAllBucketsAsStreamDTOs(const std::string& connection_id,
                                                               const std::string& search, int64_t limit,
                                                               bool use_cache, bool fuzzy) {
  auto page = GetAllBuckets(connection_id, search, limit, use_cache, fuzzy);
  if (!page.ok()) return page.error();
  OrderedJson items = OrderedJson::array();
  for (const StreamHandlePtr& stream : page->items) items.push_back(BucketView(*stream));
  return OrderedJson{{"items", std::move(items)}, {"total", page->total}, {"last_page", false}};
}

// Lists past the cache, so the figures are those of this moment. An empty account gives zero
// counts and empty rankings.
base::Result<KVBucketStats> KVService::GetKVBucketStats(const std::string& connection_id) {
  auto streams = GetCachedBuckets(connection_id, /*use_cache=*/false);
  if (!streams.ok()) {
    log_.Error("failed to get buckets", {{"connectionID", connection_id}, logging::Err(streams.error())});
    return base::Error::Wrap("failed to get buckets", streams.error());
  }
  KVBucketStats stats;
  stats.count = static_cast<int64_t>((*streams)->size());
  for (const StreamHandlePtr& stream : **streams) {
    // Counts stored messages, not keys: a key with three kept revisions adds 3, and delete markers
    // count as well.
    stats.values += StateNumber(*stream, "messages");
    stats.bytes += StateNumber(*stream, "bytes");
    const Json config = stream->Config();
    // Anything but "memory", including a missing storage field, counts as file, so memory plus
    // file always equals count.
    if (config.value("storage", "file") == "memory") {
      ++stats.memory;
    } else {
      ++stats.file;
    }
  }
  stats.biggest_by_bytes = TopFive(**streams, "bytes");
  stats.biggest_by_values = TopFive(**streams, "messages");
  return stats;
}

// The name is checked before it is joined into the request subject, where a dot or wildcard would
// change what is addressed.
base::Result<OrderedJson> KVService::GetBucket(const std::string& connection_id, const std::string& bucket) {
  if (base::Status valid = ValidateBucketName(bucket); !valid.ok()) return valid.error();
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return base::Error::Wrap("failed to create jsm", jsm.error());
  const std::string name = StreamName(bucket);
  auto info = (*jsm)->Request("STREAM.INFO." + name);
  if (!info.ok()) return base::Error::Wrap("failed to load stream " + name, info.error());
  return BucketView(StreamHandle(std::move(*info)));
}

base::Status KVService::DeleteBucket(const std::string& connection_id, const std::string& bucket) {
  auto js = JetStream(connection_id, "failed to get jetstream");
  if (!js.ok()) {
    log_.Error("failed to get jetstream", {{"connectionID", connection_id}, logging::Err(js.error())});
    return js.error();
  }
  // Whether or not the delete went through, the bucket may be gone.
  read_handles_.Forget(connection_id, bucket);
  // The qualifier is needed: inside this class the plain name would find the member function, not
  // the free one.
  return kv::DeleteBucket(*js, bucket);
}

// Works on a handle opened for this call and leaves read_handles_ alone, since the bucket itself
// stays.
base::Status KVService::CompactBucket(const std::string& connection_id, const std::string& bucket) {
  auto js = JetStream(connection_id, "failed to get jetstream");
  if (!js.ok()) {
    log_.Error("failed to get jetstream", {{"connectionID", connection_id}, logging::Err(js.error())});
    return js.error();
  }
  auto opened = Bucket::Open(*js, bucket);
  if (!opened.ok()) return opened.error();
  return opened->PurgeDeletes();
}

// Converts the form, derives the stream configuration and only then sends the create request, so a
// refused form changes nothing on the server.
base::Status KVService::CreateBucket(const std::string& connection_id, const BucketConfigDTO& dto) {
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return base::Error::Wrap("failed to get jetstream", jsm.error());
  auto config = KeyValueConfigForCreate(dto);
  if (!config.ok()) return config.error();
  // Captures a copy of the manager handle. Passing a function leaves it to PrepareKeyValueConfig
  // whether the account request is made at all.
  auto account_info = [jsm = *jsm] { return jsm->AccountInfo(); };
  auto stream = PrepareKeyValueConfig(account_info, std::move(*config));
  if (!stream.ok()) return base::Error::Wrap("failed to create kv bucket", stream.error());
  // Taken from the derived configuration, whose bucket name PrepareKeyValueConfig has already
  // checked, so it can go into the subject.
  const std::string name = stream->value("name", "");
  auto created = (*jsm)->Change("STREAM.CREATE." + name, Json(*stream));
  if (!created.ok()) {
    log_.Error("failed to create jetstream kv bucket", {{"connectionID", connection_id}, logging::Err(created.error())});
    // This one server error gets its own message and the kind kFailedPrecondition, so that callers
    // can tell a taken name from other failures.
    if (connection::JetStreamErrorCode(created.error()) == connection::kJsErrStreamNameInUse) {
      return base::Error::Wrap("failed to create kv bucket",
                               base::Error("nats: bucket name already in use", base::ErrorKind::kFailedPrecondition));
    }
    return base::Error::Wrap("failed to create kv bucket", created.error());
  }
  return base::Ok();
}

// Runs the same derivation as CreateBucket but sends no change. There is no present stream yet,
// hence the null: no "_nats." metadata can carry over.
base::Result<OrderedJson> KVService::PrepareFromKeyValueConfig(const std::string& connection_id,
                                                               const BucketConfigDTO& dto) {
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return base::Error::Wrap("failed to get jetstream", jsm.error());
  auto config = KeyValueConfigForPreview(dto, nullptr);
  if (!config.ok()) return config.error();
  return PrepareKeyValueConfig([jsm = *jsm] { return jsm->AccountInfo(); }, std::move(*config));
}

// Takes a finished stream configuration, such as the one a dry run returns, not the form.
base::Status KVService::UpdateBucket(const std::string& connection_id, const Json& stream_config) {
  const std::string name = stream_config.value("name", "");
  // Both tests are needed: the stream must carry the bucket prefix, and what follows it must be a
  // valid bucket name. Without the first, this route could change a stream that is no bucket.
  if (base::Status valid = ValidateBucketName(BucketOfStream(name)); !valid.ok() || !IsBucketStream(name)) {
    return base::Error("failed to update jetstream stream: nats: invalid bucket name",
                       base::ErrorKind::kInvalidArgument);
  }
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return base::Error::Wrap("failed to get jetstream", jsm.error());
  auto updated = (*jsm)->Change("STREAM.UPDATE." + name, stream_config);
  if (!updated.ok()) {
    log_.Error("failed to update jetstream stream", {{"connectionID", connection_id}, logging::Err(updated.error())});
    return base::Error::Wrap("failed to update jetstream stream", updated.error());
  }
  // Handles are forgotten by bucket name, not by stream name.
  read_handles_.Forget(connection_id, BucketOfStream(name));
  return base::Ok();
}

base::Result<UpdateBucketDryRunResult> KVService::UpdateBucketDryRun(const std::string& connection_id,
                                                                     const std::string& bucket,
                                                                     const BucketConfigDTO& dto) {
  // The management handle first: it connects a connection that is not live,
  // as the preview and the create do.
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return base::Error::Wrap("failed to get jetstream", jsm.error());
  auto js = JetStream(connection_id, "failed to get jetstream");
  if (!js.ok()) return js.error();
  // Opened only to establish that the name is valid and the bucket exists; the configuration
  // itself comes from STREAM.INFO below.
  auto opened = Bucket::Open(*js, bucket);
  if (!opened.ok()) return base::Error::Wrap("failed to get jetstream kv", opened.error());
  const std::string name = StreamName(bucket);
  auto info = (*jsm)->Request("STREAM.INFO." + name);
  if (!info.ok()) return base::Error::Wrap("failed to get jetstream stream info", info.error());
  UpdateBucketDryRunResult result;
  // Filled before the conversion, which reads the present metadata through a pointer to it.
  result.original_config = info->value("config", Json::object());
  auto config = KeyValueConfigForPreview(dto, &result.original_config);
  if (!config.ok()) return config.error();
  auto updated = PrepareKeyValueConfig([jsm = *jsm] { return jsm->AccountInfo(); }, std::move(*config));
  if (!updated.ok()) return updated.error();
  result.updated_config = std::move(*updated);
  return result;
}

}  // namespace zorv::kv
