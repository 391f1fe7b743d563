#include "stream/peer_removal.h"

#include <chrono>

#include "base/bounded_run.h"
#include "connection/jsm.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;

// "" for a missing or null key; false for a value that is not a text.
bool StringField(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

base::Result<std::vector<PeerRemoveItem>> DecodePeerRemoveRequest(const std::string& text) {
  Json request = Json::parse(text, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return base::Error("the request is not a JSON object");
  std::vector<PeerRemoveItem> items;
  auto peers = request.find("peers");
  if (peers == request.end() || peers->is_null()) return items;
  if (!peers->is_array()) return base::Error("peers must be a list");
  for (const Json& peer : *peers) {
    PeerRemoveItem item;
    if (!peer.is_object() || !StringField(peer, "id", item.id) || !StringField(peer, "peerName", item.peer_name)) {
      return base::Error("each peer must be an object with text fields id and peerName");
    }
    items.push_back(std::move(item));
  }
  return items;
}


nlohmann::ordered_json PeerResultFrame(const PeerRemoveResult& result) {
  nlohmann::ordered_json frame;
  frame["type"] = "result";
  frame["id"] = result.id;
  frame["peerName"] = result.peer_name;
  frame["success"] = result.success;
  frame["durationMs"] = result.duration_ms;
  if (!result.error.empty()) frame["error"] = result.error;
  return frame;
}

base::Status PeerRemoval::RemovePeer(const std::string& connection_id, const std::string& stream,
                                     const std::string& peer) {
  auto loaded = streams_.LoadStream(connection_id, stream);
  if (!loaded.ok()) return loaded.error();
  auto jsm = streams_.connections().GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  return (*jsm)->Change("STREAM.PEER.REMOVE." + stream, Json{{"peer", peer}}).status();
}

void PeerRemoval::RemovePeers(const base::ContextPtr& ctx, const std::string& connection_id,
                              const std::string& stream, const std::vector<PeerRemoveItem>& peers,
                              const ItemCountCallback& info, const PeerResultCallback& result) {
  const logging::Logger log = log_.With({{"connectionID", connection_id}, {"streamName", stream}});
  log.Info("Starting bulk peer removal operation", {{"peerCount", peers.size()}});
  info(peers.size());
  base::RunBounded(
      peers.size(), kPeersAtOnce, ctx,
      [&](size_t i) {
        const auto start = std::chrono::steady_clock::now();
        base::Status removed = RemovePeer(connection_id, stream, peers[i].peer_name);
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (removed.ok()) {
          log.Info("Successfully removed peer", {{"peerName", peers[i].peer_name}});
        } else {
          log.Error("Failed to remove peer", {{"peerName", peers[i].peer_name}, logging::Err(removed.error())});
        }
        result({peers[i].id, peers[i].peer_name, removed.ok(), ms, removed.ok() ? "" : removed.error().message()});
      },
      [&](size_t i) {
        log.Warn("Peer not removed: the client closed the socket first", {{"peerName", peers[i].peer_name}});
        result({peers[i].id, peers[i].peer_name, false, 0, kNotStartedText});
      });
  log.Info("Bulk peer removal operation completed");
}

}  // namespace zorv::stream
