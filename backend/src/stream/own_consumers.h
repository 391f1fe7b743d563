// The consumers this backend keeps on streams for its own work (the live
// messages feed). Counts and lists shown to the user leave them out: a stream
// shows the consumers its users made, whoever is looking at its messages.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/mutex.h"

namespace zorv::stream {

class OwnConsumers {
 public:
  // Called once the consumer exists on the server, and again once it is gone.
  void Add(const std::string& connection_id, const std::string& stream, const std::string& consumer);
  void Remove(const std::string& connection_id, const std::string& stream, const std::string& consumer);

  bool Has(const std::string& connection_id, const std::string& stream, const std::string& consumer) const;
  int64_t Count(const std::string& connection_id, const std::string& stream) const;

  // Takes this backend's consumers out of a stream state's `consumer_count`
  // (never below 0); `state` is the "state" object of a stream information.
  void DiscountState(const std::string& connection_id, const std::string& stream, nlohmann::json& state) const;
  // The same for a whole stream information (named by its config.name).
  void DiscountInfo(const std::string& connection_id, nlohmann::json& info) const;

 private:
  using Key = std::pair<std::string, std::string>;  // connection, stream
  mutable base::Mutex mu_;
  std::map<Key, std::set<std::string>> held_ GUARDED_BY(mu_);
};

}  // namespace zorv::stream
