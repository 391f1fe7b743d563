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
  std::string warning;  // what a removal that succeeded left short
};

// A peer that left the stream's replica group.
struct RemovedPeer {
  // Empty when another server took its replica; else says that none did and
  // how many replicas the stream runs with.
  std::string warning;
};

using PeerResultCallback = std::function<void(const PeerRemoveResult&)>;

class PeerRemoval {
 public:
  // env starts the threads the removals run on.
  PeerRemoval(platform::Env& env, StreamService& streams, logging::Logger log)
      : env_(env), streams_(streams), log_(std::move(log)) {}

  // Loads the stream and asks the server to remove the peer (a server name)
  // from its replica group. The server may answer an error after it has
  // removed the peer, when it finds no server for a new replica: the stream
  // is then read again (until ctx ends or a few seconds have passed), and a
  // peer that has left is reported removed, with a warning.
  base::Result<RemovedPeer> RemovePeer(const base::ContextPtr& ctx, const std::string& connection_id,
                                       const std::string& stream, const std::string& peer);

  // Every peer in request order, duplicates included; once ctx ends no
  // further peer is started (reported failed with kNotStartedText). Fails
  // when a removal failed in a way that left no result (an exception).
  base::Status RemovePeers(const base::ContextPtr& ctx, const std::string& connection_id, const std::string& stream,
                   const std::vector<PeerRemoveItem>& peers, const ItemCountCallback& info,
                   const PeerResultCallback& result);

 private:
  platform::Env& env_;
  StreamService& streams_;
  logging::Logger log_;
};

// Missing keys are empty; unknown keys are ignored. Fails on anything that
// is not such an object.
base::Result<std::vector<PeerRemoveItem>> DecodePeerRemoveRequest(const std::string& text);
// type, id, peerName, success, durationMs, error and warning (each when set).
nlohmann::ordered_json PeerResultFrame(const PeerRemoveResult& result);

}  // namespace zorv::stream
