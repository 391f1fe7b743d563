/*
 * Remembers consumer names per connection and stream, and subtracts their number from the consumer
 * counts in stream JSON. DiscountInfo digs the stream name and state out of a whole information
 * object and passes them to DiscountState, which asks Count. The map is shared state, so each
 * lookup or change takes the mutex.
 */
#include "stream/own_consumers.h"

#include <algorithm>

namespace zorv::stream {

void OwnConsumers::Add(const std::string& connection_id, const std::string& stream, const std::string& consumer) {
  base::MutexLock lock(mu_);
  held_[{connection_id, stream}].insert(consumer);
}

void OwnConsumers::Remove(const std::string& connection_id, const std::string& stream, const std::string& consumer) {
  base::MutexLock lock(mu_);
  auto it = held_.find({connection_id, stream});
  if (it == held_.end()) return;
  it->second.erase(consumer);
  // Dropping an emptied set keeps the map from growing with every stream that was once used.
  if (it->second.empty()) held_.erase(it);
}

bool OwnConsumers::Has(const std::string& connection_id, const std::string& stream,
                       const std::string& consumer) const {
  base::MutexLock lock(mu_);
  auto it = held_.find({connection_id, stream});
  return it != held_.end() && it->second.count(consumer) > 0;
}

int64_t OwnConsumers::Count(const std::string& connection_id, const std::string& stream) const {
  base::MutexLock lock(mu_);
  auto it = held_.find({connection_id, stream});
  return it == held_.end() ? 0 : static_cast<int64_t>(it->second.size());
}

void OwnConsumers::DiscountState(const std::string& connection_id, const std::string& stream,
                                 nlohmann::json& state) const {
  if (!state.is_object()) return;
  auto count = state.find("consumer_count");
  if (count == state.end() || !count->is_number_integer()) return;
  // Count takes the mutex itself, so it is not held here.
  const int64_t own = Count(connection_id, stream);
  // With 3 reported and 1 own the result is 2; with 1 reported and 2 own it is 0, not -1.
  if (own > 0) *count = std::max<int64_t>(0, count->get<int64_t>() - own);
}

void OwnConsumers::DiscountInfo(const std::string& connection_id, nlohmann::json& info) const {
  if (!info.is_object()) return;
  auto state = info.find("state");
  if (state == info.end()) return;
  DiscountState(connection_id, info.value(nlohmann::json::json_pointer("/config/name"), std::string()), *state);
}

}  // namespace zorv::stream
