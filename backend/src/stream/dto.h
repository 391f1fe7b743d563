// The stream view (StreamDTO) and the statistics view, made from the
// server's raw stream information.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "stream/stream_handle.h"

namespace zorv::stream {

// What the existence check asks of the service.
class StreamServiceInterface {
 public:
  virtual ~StreamServiceInterface() = default;
  virtual base::Result<StreamHandlePtr> GetStream(const std::string& connection_id, const std::string& name) = 0;
  // Whether each named stream of the connection's account exists.
  virtual std::map<std::string, bool> StreamsExist(const std::string& connection_id,
                                                   const std::vector<std::string>& names) = 0;
};

// The view of the handle's information (never asks the server: every handle
// holds the information it was listed, loaded or created with).
nlohmann::ordered_json StreamToDTO(const StreamHandle& stream);
// StreamToDTO as compact JSON text, kept with the handle for later lists.
std::shared_ptr<const std::string> StreamViewText(const StreamHandle& stream);
// The same with `exists` on each mirror or source of this account, asked
// of `streams` in one StreamsExist call.
nlohmann::ordered_json StreamToDTOWithExistenceCheck(const StreamHandle& stream, const std::string& connection_id,
                                                     StreamServiceInterface& streams);

// Parts of the view, for features that show other server records.
nlohmann::ordered_json StreamStateToDTO(const nlohmann::json& state);
// Null for an absent cluster.
nlohmann::ordered_json ClusterInfoToDTO(const nlohmann::json& cluster);

struct StreamStats {
  struct Entry {
    std::string stream_name;
    uint64_t value = 0;
  };
  uint64_t count = 0;
  uint64_t bytes = 0;
  uint64_t messages = 0;
  int64_t consumers = 0;
  std::vector<Entry> biggest_by_bytes;
  std::vector<Entry> biggest_by_msgs;
  std::vector<Entry> biggest_by_consumers;
  int64_t memory = 0;
  int64_t file = 0;
};

nlohmann::ordered_json StreamStatsToDTO(const StreamStats& stats);

}  // namespace zorv::stream
