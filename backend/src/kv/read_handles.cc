#include "kv/read_handles.h"

#include <algorithm>

namespace zorv::kv {

std::optional<Bucket> ReadHandles::Find(const std::string& connection_id, const std::string& bucket,
                                        const natsutil::JetStreamContext& js) {
  base::MutexLock lock(mu_);
  auto found = kept_.find(Key(connection_id, bucket));
  if (found == kept_.end()) return std::nullopt;
  if (!found->second.handle.OpenedOn(js)) {
    // The connection was made again (or its domain changed): the handle
    // would read through a client connection that is no longer used.
    kept_.erase(found);
    return std::nullopt;
  }
  found->second.used = ++uses_;
  return found->second.handle;
}

void ReadHandles::Keep(const std::string& connection_id, const Bucket& handle) {
  base::MutexLock lock(mu_);
  kept_.insert_or_assign(Key(connection_id, handle.name()), Kept{handle, ++uses_});
  if (kept_.size() <= capacity_) return;
  // Handles of closed connections go first: they hold the client connection's
  // memory and can never read again.
  std::erase_if(kept_, [](const auto& entry) { return entry.second.handle.ConnectionClosed(); });
  while (kept_.size() > capacity_) {
    kept_.erase(std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
      return a.second.used < b.second.used;
    }));
  }
}

void ReadHandles::Forget(const std::string& connection_id, const std::string& bucket) {
  base::MutexLock lock(mu_);
  kept_.erase(Key(connection_id, bucket));
}

}  // namespace zorv::kv
