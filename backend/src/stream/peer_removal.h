// Removing peers from the replica group of a stream, each reported as it
// finishes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "logging/logger.h"
#include "stream/bulk_consumers.h"
#include "stream/service.h"

namespace zorv::stream {

inline constexpr size_t kPeersAtOnce = 20;

struct PeerRemoveItem {
  std::string id;  // the client's, only echoed
  std::string peer_name;
};

struct PeerRemoveResult {
  std::string id;
  std::string peer_name;
  bool success = false;
  int64_t duration_ms = 0;
  std::string error;
};

using PeerResultCallback = std::function<void(const PeerRemoveResult&)>;

class PeerRemoval {
 public:
  PeerRemoval(StreamService& streams, logging::Logger log) : streams_(streams), log_(std::move(log)) {}

  // Loads the stream and asks the server to remove the peer (a server name)
  // from its replica group.
  base::Status RemovePeer(const std::string& connection_id, const std::string& stream, const std::string& peer);

  // Every peer in request order, duplicates included; once ctx ends no
  // further peer is started (reported failed with kNotStartedText).
  void RemovePeers(const base::ContextPtr& ctx, const std::string& connection_id, const std::string& stream,
                   const std::vector<PeerRemoveItem>& peers, const ItemCountCallback& info,
                   const PeerResultCallback& result);

 private:
  StreamService& streams_;
  logging::Logger log_;
};

// Missing keys are empty; unknown keys are ignored. Fails on anything that
// is not such an object.
base::Result<std::vector<PeerRemoveItem>> DecodePeerRemoveRequest(const std::string& text);
// type, id, peerName, success, durationMs, error (when set).
nlohmann::ordered_json PeerResultFrame(const PeerRemoveResult& result);

}  // namespace zorv::stream
