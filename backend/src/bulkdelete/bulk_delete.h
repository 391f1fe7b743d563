// Deleting many streams, key-value buckets and object stores of one
// connection in one go, each reported as its deletion ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "logging/logger.h"
#include "objectstore/object_store_service.h"
#include "platform/env.h"
#include "stream/service.h"

namespace zorv::bulkdelete {

inline constexpr size_t kDeletionsAtOnce = 20;

struct BulkDeleteItem {
  std::string id;    // the client's, only echoed
  std::string name;  // stream, bucket or object store name
  std::string type;  // "stream", "kv" or "objectstore"
};

struct BulkDeleteResult {
  std::string id;
  std::string name;
  std::string item_type;
  bool success = false;
  int64_t duration_ms = 0;
  std::string error;
};

class BulkDeleteService {
 public:
  // env starts the threads the deletions run on.
  BulkDeleteService(platform::Env& env, std::shared_ptr<stream::StreamService> streams,
                    std::shared_ptr<objectstore::ObjectStoreService> object_stores, logging::Logger log)
      : env_(env), streams_(std::move(streams)), object_stores_(std::move(object_stores)), log_(std::move(log)) {}

  base::Status DeleteItem(const std::string& connection_id, const BulkDeleteItem& item);

  // Every item, at most kDeletionsAtOnce at a time, started in list order.
  // Once ctx ends no further item is started; those are reported failed
  // with stream::kNotStartedText, so only items really deleted are
  // reported so. Fails when a deletion failed in a way that left no result
  // (an exception); the others are reported all the same.
  base::Status DeleteItems(const base::ContextPtr& ctx, const std::string& connection_id,
                   const std::vector<BulkDeleteItem>& items, const std::function<void(size_t)>& info,
                   const std::function<void(const BulkDeleteResult&)>& result);

 private:
  platform::Env& env_;
  std::shared_ptr<stream::StreamService> streams_;
  std::shared_ptr<objectstore::ObjectStoreService> object_stores_;
  logging::Logger log_;
};

}  // namespace zorv::bulkdelete
