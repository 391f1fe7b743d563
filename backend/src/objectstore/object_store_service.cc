/*
 * Answers object-store requests for a connection by building a client from that connection's
 * current JetStream handles on each call, then sorting, filtering or paging what the server
 * returned. The name and status lists can be kept in the cache per connection id, whole and
 * sorted, so different searches and limits are served from one fetch. Statistics, single-store
 * calls and object listings go to the server each time. Errors travel back as results, and many
 * gain a short prefix that tells which step failed.
 */
#include "objectstore/object_store_service.h"

#include <algorithm>
#include <chrono>

#include "base/ascii.h"
#include "base/duration_text.h"
#include "cache/cache.h"
#include "connection/active_connection_manager.h"
#include "connection/jsm.h"
#include "objectstore/transfer_tasks.h"

namespace zorv::objectstore {
namespace {

using NamesPtr = std::shared_ptr<const std::vector<std::string>>;
using StatusesPtr = std::shared_ptr<const std::vector<StoreStatus>>;

// Each key belongs to one value type, names or statuses, and holds one entry per connection id.
// Keep the pairing when adding another cached list.
constexpr char kNamesCacheKey[] = "object_store_names";
constexpr char kStoresCacheKey[] = "object_stores";

}  // namespace

ObjectStoreService::ObjectStoreService(platform::Env& env, connection::ActiveConnectionManager& connections,
                                       activity::ActivityManager* activity_manager, cache::Cache* cache,
                                       logging::Logger log, base::ContextPtr root_ctx, TransferRecords records)
    : env_(env),
      connections_(connections),
      activity_manager_(activity_manager),
      cache_(cache),
      log_(std::move(log)),
      records_(std::move(records)),
      tasks_(std::make_unique<TransferTasks>(env, root_ctx)) {}

// Defined here because the header only forward-declares TransferTasks, and deleting it through the
// unique_ptr needs the complete type.
ObjectStoreService::~ObjectStoreService() = default;

// A service built without an activity manager or with default records answers false here, yet its
// listing, sealing and deleting methods still work.
bool ObjectStoreService::CanTransfer() const {
  return activity_manager_ != nullptr && records_.leftover_chunks != nullptr && records_.temp_files != nullptr;
}

// The three lookups use the same id and stop at the first failure, each with its own prefix, so
// the message tells which handle was missing. No client is kept between calls.
base::Result<ObjectStoreClient> ObjectStoreService::Client(const std::string& connection_id) const {
  // Only the outcome of this lookup matters: the client is built from the manager and the
  // JetStream context below.
  auto conn = connections_.GetWorkConnectionForID(connection_id);
  if (!conn.ok()) return base::Error::Wrap("no connection", conn.error());
  auto js = connections_.GetJetStreamContextForID(connection_id);
  if (!js.ok()) return base::Error::Wrap("cannot get jetstream context", js.error());
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return base::Error::Wrap("cannot get jetstream manager", jsm.error());
  return ObjectStoreClient(env_, **jsm, *js);
}

// Prefixes a failed open with `failure`, or passes the error on unchanged when `failure` is null.
// An error from Client() carries its own prefix and is returned as it is in both cases.
base::Result<ObjectStore> ObjectStoreService::OpenStore(const std::string& connection_id, const std::string& bucket,
                                                        const char* failure) const {
  auto client = Client(connection_id);
  if (!client.ok()) return client.error();
  auto store = client->Open(bucket);
  if (!store.ok()) return failure ? base::Error::Wrap(failure, store.error()) : store.error();
  return store;
}

// Looks in the cache first, and on a miss fetches, sorts and stores. Errors are returned before
// the store step, so a failed fetch is not remembered and the next call asks the server again.
base::Result<NamesPtr> ObjectStoreService::ObjectStoreNames(const std::string& connection_id) {
  std::optional<cache::TypedCache<NamesPtr>> cached;
  // Without a cache this stays empty, and both the lookup and the store below are skipped.
  if (cache_) cached.emplace(*cache_, kNamesCacheKey);
  if (cached) {
    if (auto names = cached->Get(connection_id)) return *names;
  }
  auto client = Client(connection_id);
  if (!client.ok()) return client.error();
  auto names = client->Names();
  if (!names.ok()) return names.error();
  // Sorted before it becomes shared and const, since nobody may reorder it afterwards. The order
  // is by byte value, so "Zebra" comes before "apple".
  std::sort(names->begin(), names->end());
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(*names));
  if (cached) cached->Set(connection_id, shared);
  return shared;
}

base::Result<NamePage> ObjectStoreService::GetAllObjectStoreNames(const std::string& connection_id,
                                                                  const paginationutil::PageQueryDetails& query) {
  auto names = ObjectStoreNames(connection_id);
  if (!names.ok()) {
    log_.Error("failed to get object store names", {{"connectionID", connection_id}, logging::Err(names.error())});
    return names.error();
  }
  // Search and limit apply to the full list after the cache, so a narrow query never leaves a
  // shortened list behind for the next caller.
  return FilterStoreNames(**names, query.search, query.limit);
}

// Works like ObjectStoreNames, except that bypass_cache skips only the read.
base::Result<StatusesPtr> ObjectStoreService::CachedObjectStores(const std::string& connection_id,
                                                                 bool bypass_cache) {
  std::optional<cache::TypedCache<StatusesPtr>> cached;
  if (cache_) cached.emplace(*cache_, kStoresCacheKey);
  if (cached && !bypass_cache) {
    if (auto stores = cached->Get(connection_id)) return *stores;
  }
  auto client = Client(connection_id);
  if (!client.ok()) return client.error();
  auto stores = client->Statuses();
  if (!stores.ok()) return stores.error();
  std::sort(stores->begin(), stores->end(),
            [](const StoreStatus& a, const StoreStatus& b) { return a.bucket < b.bucket; });
  auto shared = std::make_shared<const std::vector<StoreStatus>>(std::move(*stores));
  // Also runs after a bypass, so a forced refresh replaces the entry that later callers get.
  if (cached) cached->Set(connection_id, shared);
  return shared;
}

base::Result<StorePage> ObjectStoreService::GetObjectStores(const std::string& connection_id,
                                                            const paginationutil::PageQueryDetails& query,
                                                            bool bypass_cache, bool fuzzy) {
  auto stores = CachedObjectStores(connection_id, bypass_cache);
  if (!stores.ok()) return stores.error();
  return FilterStores(**stores, query.search, query.limit, fuzzy);
}

// Computed from freshly fetched statuses and neither reads nor fills the cache, so the figures can
// be newer than a list GetObjectStores served from it.
base::Result<StoreStats> ObjectStoreService::GetObjectStoreStats(const std::string& connection_id) {
  auto client = Client(connection_id);
  if (!client.ok()) return client.error();
  auto stores = client->Statuses();
  if (!stores.ok()) return stores.error();
  return ComputeStoreStats(*stores);
}

base::Result<StoreStatus> ObjectStoreService::GetObjectStoreStatus(const std::string& connection_id,
                                                                   const std::string& bucket) {
  log_.Info("get objectstore", {{"bucket", bucket}});
  // The null prefix lets the caller see the open error unchanged.
  auto store = OpenStore(connection_id, bucket, nullptr);
  if (!store.ok()) return store.error();
  return store->Status();
}

base::Status ObjectStoreService::SealBucket(const std::string& connection_id, const std::string& bucket) {
  auto store = OpenStore(connection_id, bucket, "failed to get bucket");
  if (!store.ok()) return store.error();
  // Seal reads the stream's configuration and sends it back with only the sealed flag changed, so
  // the other settings survive.
  return store->Seal();
}

// Opens the store first, so a bucket that cannot be opened is reported as such and no deletion is
// sent. The client itself is needed for the deletion, which is why OpenStore is not used.
base::Status ObjectStoreService::DeleteBucket(const std::string& connection_id, const std::string& bucket) {
  auto client = Client(connection_id);
  if (!client.ok()) return client.error();
  auto store = client->Open(bucket);
  if (!store.ok()) return base::Error::Wrap("failed to get bucket", store.error());
  return client->Delete(bucket);
}

// Without leftover_chunks the journal is null. Chunks that cannot be removed then make this call
// return an error although the object is already marked deleted; with a journal the same case
// succeeds.
base::Status ObjectStoreService::DeleteObjectInBucket(const std::string& connection_id, const std::string& bucket,
                                                      const std::string& object_name) {
  auto store = OpenStore(connection_id, bucket, "failed to fetch bucket");
  if (!store.ok()) return store.error();
  // Chunks the server does not let go at once are removed later.
  std::shared_ptr<ChunkJournal> journal =
      records_.leftover_chunks ? records_.leftover_chunks->JournalFor(connection_id) : nullptr;
  // The store borrows the journal as a raw pointer; the shared_ptr above keeps it alive until the
  // deletion returns.
  if (base::Status failed = store->Delete(object_name, journal.get()); !failed.ok()) {
    return base::Error::Wrap("failed to delete " + base::Quote(object_name), failed.error());
  }
  log_.Info("Deleted object", {{"connID", connection_id}, {"bucket", bucket}, {"objectName", object_name}});
  return base::Ok();
}

base::Result<ObjectPage> ObjectStoreService::GetObjectsForBucket(const std::string& connection_id,
                                                                 const std::string& bucket, bool include_deleted,
                                                                 const paginationutil::PageQueryDetails& query,
                                                                 const std::string& sort) {
  // Deleted objects are never listed; the flag is accepted for the API.
  (void)include_deleted;
  auto store = OpenStore(connection_id, bucket, "failed to get bucket");
  if (!store.ok()) return store.error();
  // A steady clock, so a change of the system time cannot distort the logged duration.
  auto started = std::chrono::steady_clock::now();
  auto objects = store->List();
  if (!objects.ok()) return base::Error::Wrap("failed to list objects", objects.error());
  // The count is that of the whole listing, before search and paging.
  log_.Info("fetched objects", {{"len", objects->size()},
                                {"duration", base::DurationText(std::chrono::steady_clock::now() - started)}});
  // Sorting must come before paging: with offset 20 and limit 10, the page is cut from the ordered
  // list, whereas the other way round only the rows within a page would be in order.
  SortObjects(*objects, sort);
  return PageObjects(*objects, query.search, query.offset, query.limit);
}

}  // namespace zorv::objectstore
