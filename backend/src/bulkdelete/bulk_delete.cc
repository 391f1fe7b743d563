/*
 * Deletes a list of items in parallel and reports each through a callback. DeleteItems announces
 * the count, then hands the list to a bounded runner; for each started item the runner's first
 * callback times DeleteItem, which picks the service by item type, and its second reports items
 * that were never started. An item's failure travels in its result, while the returned status
 * speaks for the run as a whole.
 */
#include "bulkdelete/bulk_delete.h"

#include <chrono>

#include "base/bounded_run.h"
#include "httputil/json_decode.h"
#include "platform/thread_starter.h"
#include "stream/bulk_consumers.h"

namespace zorv::bulkdelete {
namespace {

// The stream behind key-value bucket B.
constexpr char kBucketStreamPrefix[] = "KV_";

}  // namespace

base::Status BulkDeleteService::DeleteItem(const std::string& connection_id, const BulkDeleteItem& item) {
  if (item.type == "stream") {
    base::Status deleted = streams_->DeleteStream(connection_id, item.name);
    if (!deleted.ok()) {
      log_.Error("Failed to delete stream",
                 {{"connectionID", connection_id}, {"streamName", item.name}, logging::Err(deleted.error())});
    }
    return deleted;
  }
  if (item.type == "kv") {
    // An empty name is refused here, as the prefix would otherwise turn it into the stream name
    // "KV_". A bucket "cfg" is deleted as stream "KV_cfg".
    base::Status deleted = item.name.empty()
                               ? base::Status(base::Error("bucket name is required", base::ErrorKind::kInvalidArgument))
                               : streams_->DeleteStream(connection_id, kBucketStreamPrefix + item.name);
    if (!deleted.ok()) {
      log_.Error("Failed to delete KV bucket",
                 {{"connectionID", connection_id}, {"bucketName", item.name}, logging::Err(deleted.error())});
    }
    return deleted;
  }
  if (item.type == "objectstore") {
    base::Status deleted = object_stores_->DeleteBucket(connection_id, item.name);
    if (!deleted.ok()) {
      log_.Error("Failed to delete object store",
                 {{"connectionID", connection_id}, {"bucketName", item.name}, logging::Err(deleted.error())});
    }
    return deleted;
  }
  return base::Error("unsupported item type: " + item.type, base::ErrorKind::kInvalidArgument);
}

base::Status BulkDeleteService::DeleteItems(const base::ContextPtr& ctx, const std::string& connection_id,
                                    const std::vector<BulkDeleteItem>& items, const std::function<void(size_t)>& info,
                                    const std::function<void(const BulkDeleteResult&)>& result) {
  const logging::Logger log = log_.With("connectionID", connection_id);
  log.Info("Starting bulk delete operation", {{"itemCount", items.size()}});
  // Called before any deletion starts, so the receiver knows the total before the first result.
  info(items.size());
  base::Status ran = base::RunBounded(
      platform::StartsThreadsWith(env_), items.size(), kDeletionsAtOnce, ctx,
      [&](size_t i) {
        const BulkDeleteItem& item = items[i];
        const auto start = std::chrono::steady_clock::now();
        base::Status deleted = DeleteItem(connection_id, item);
        // Taken before logging and reporting, so the duration covers the deletion alone.
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (deleted.ok()) {
          log.Info("Successfully deleted item", {{"itemType", item.type}, {"itemName", item.name}});
        } else {
          log.Error("Failed to delete item",
                    {{"itemType", item.type}, {"itemName", item.name}, logging::Err(deleted.error())});
        }
        // Called from within the parallel work with no lock held here, so the receiver must cope
        // with overlapping calls and with results out of list order.
        result({item.id, item.name, item.type, deleted.ok(), ms, deleted.ok() ? "" : deleted.error().message()});
      },
      [&](size_t i) {
        const BulkDeleteItem& item = items[i];
        log.Warn("Item not deleted: the client closed the socket first",
                 {{"itemType", item.type}, {"itemName", item.name}});
        result({item.id, item.name, item.type, false, 0, stream::kNotStartedText});
      });
  // Items that merely failed do not lead here: the callback above turns their errors into results
  // and does not pass them to the runner.
  if (!ran.ok()) {
    log.Error("Bulk delete operation failed", {logging::Err(ran.error())});
    return base::Error::Wrap("bulk delete failed", ran.error());
  }
  log.Info("Bulk delete operation completed");
  return base::Ok();
}

}  // namespace zorv::bulkdelete
