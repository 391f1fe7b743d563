// The object stores of a connection as the routes serve them: store lists
// (cached per connection), statistics, one store, seal and delete, the
// objects of a store, and file transfers run as activities. No HTTP here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "logging/logger.h"
#include "objectstore/client.h"
#include "objectstore/leftover_chunks.h"
#include "objectstore/list_query.h"
#include "objectstore/transfer_plan.h"
#include "paginationutil/page.h"
#include "platform/env.h"
#include "platform/temp_files.h"

namespace zorv::connection {
class ActiveConnectionManager;
}
namespace zorv::cache {
class Cache;
}
namespace zorv::activity {
class ActivityManager;
}

namespace zorv::objectstore {

class TransferTasks;

// What a transfer request leads to: a started activity, or the items it
// would overwrite when the caller did not confirm (then nothing started).
struct TransferStart {
  std::string activity_id;
  std::vector<AffectedItem> affected;
};

// Where transfers write down their work in flight, so that a process killed
// midway leaves no chunks and no temporary files behind for good.
struct TransferRecords {
  std::shared_ptr<LeftoverChunks> leftover_chunks;
  platform::TempFileRegistry* temp_files = nullptr;
};

class ObjectStoreService {
 public:
  // Transfers need the activity manager and both records; callers that
  // never transfer (the bulk deletion) leave them out. cache may be null,
  // then every list is fetched. Transfers still running stop when root_ctx
  // ends or the service is destroyed. Files and new object ids go through
  // env.
  ObjectStoreService(platform::Env& env, connection::ActiveConnectionManager& connections,
                     activity::ActivityManager* activity_manager, cache::Cache* cache, logging::Logger log,
                     base::ContextPtr root_ctx = base::Context::NewRoot(), TransferRecords records = {});
  ~ObjectStoreService();
  ObjectStoreService(const ObjectStoreService&) = delete;
  ObjectStoreService& operator=(const ObjectStoreService&) = delete;

  // Store names without "OBJ_", sorted; cached until the connection's cache
  // is cleared.
  base::Result<NamePage> GetAllObjectStoreNames(const std::string& connection_id,
                                                const paginationutil::PageQueryDetails& query);
  base::Result<StorePage> GetObjectStores(const std::string& connection_id,
                                          const paginationutil::PageQueryDetails& query, bool bypass_cache,
                                          bool fuzzy);
  base::Result<StoreStats> GetObjectStoreStats(const std::string& connection_id);
  // The status carries the backing stream's information.
  base::Result<StoreStatus> GetObjectStoreStatus(const std::string& connection_id, const std::string& bucket);
  base::Status SealBucket(const std::string& connection_id, const std::string& bucket);
  base::Status DeleteBucket(const std::string& connection_id, const std::string& bucket);
  base::Status DeleteObjectInBucket(const std::string& connection_id, const std::string& bucket,
                                    const std::string& object_name);
  base::Result<ObjectPage> GetObjectsForBucket(const std::string& connection_id, const std::string& bucket,
                                               bool include_deleted, const paginationutil::PageQueryDetails& query,
                                               const std::string& sort);

  // Checks the files, then uploads them on a background task under an
  // OBJECT_STORE_PUT_OBJECTS activity whose progress counts bytes.
  base::Result<TransferStart> UploadObjects(const std::string& connection_id, const std::string& bucket,
                                            const std::vector<std::string>& file_paths, bool confirmed);
  // Checks the local paths, then downloads under an
  // OBJECT_STORE_GET_OBJECTS activity. Every object's digest is verified
  // before its file takes its final name.
  base::Result<TransferStart> DownloadsObjects(const std::string& connection_id, const std::string& bucket,
                                               const std::vector<std::string>& object_names, bool confirmed,
                                               const std::string& folder);

 private:
  base::Result<ObjectStoreClient> Client(const std::string& connection_id) const;
  base::Result<ObjectStore> OpenStore(const std::string& connection_id, const std::string& bucket,
                                      const char* failure) const;
  base::Result<std::shared_ptr<const std::vector<StoreStatus>>> CachedObjectStores(
      const std::string& connection_id, bool bypass_cache);
  base::Result<std::shared_ptr<const std::vector<std::string>>> ObjectStoreNames(const std::string& connection_id);
  bool CanTransfer() const;

  platform::Env& env_;
  connection::ActiveConnectionManager& connections_;
  activity::ActivityManager* activity_manager_;
  cache::Cache* cache_;
  logging::Logger log_;
  // The transfers' journals refer to the records: the tasks go first.
  TransferRecords records_;
  std::unique_ptr<TransferTasks> tasks_;
};

}  // namespace zorv::objectstore
