/*
 * Removes peers from a stream's replica group and translates the request and the result frames
 * from and to JSON. RemovePeers hands the items to base::RunBounded, which calls RemovePeer for
 * them under the limit kPeersAtOnce, and each outcome goes to the result callback. When the server
 * answers kJsErrPeerRemapFailed, RemovePeer does not take the error at its word: it rereads the
 * stream until the peer is missing from leader and replicas, and then reports a success, with a
 * warning if the group is too small.
 */
#include "stream/peer_removal.h"

#include <chrono>
#include <optional>
#include <set>

#include "base/bounded_run.h"
#include "connection/jsm.h"
#include "platform/thread_starter.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;

// How long the replica group may take to show the removal, and the pause
// between reads.
constexpr auto kGroupSettleTime = std::chrono::seconds(5);
constexpr auto kGroupRereadPause = std::chrono::milliseconds(100);

// The value of key when `object` is an object that has it.
const Json* Member(const Json* object, const char* key) {
  // Accepting null lets lookups be chained: Member(Member(&info, "config"), "num_replicas") is
  // null when either key is missing.
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// The servers of the stream's replica group; empty while it has no leader.
std::set<std::string> GroupMembers(const Json& info) {
  const Json* cluster = Member(&info, "cluster");
  const Json* leader = Member(cluster, "leader");
  if (!leader || !leader->is_string() || leader->get<std::string>().empty()) return {};
  // The server lists the leader apart from the replicas, so both are joined: leader n1 with
  // replicas n2 and n3 makes a group of 3.
  std::set<std::string> members = {leader->get<std::string>()};
  const Json* replicas = Member(cluster, "replicas");
  if (!replicas || !replicas->is_array()) return members;
  for (const Json& replica : *replicas) {
    const Json* name = Member(&replica, "name");
    if (name && name->is_string()) members.insert(name->get<std::string>());
  }
  return members;
}

// The stream's information once `peer` has left its replica group; none
// while it is still there when the time is up or ctx ends.
std::optional<Json> InfoWithoutPeer(const base::ContextPtr& ctx, const connection::JetStreamManager& jsm,
                                    const std::string& stream, const std::string& peer) {
  const auto deadline = base::Clock::now() + kGroupSettleTime;
  // The group is read at least once, even when ctx has already ended. The deadline is checked
  // between reads, so a slow request can run past it.
  do {
    auto info = jsm.Request("STREAM.INFO." + stream);
    if (info.ok()) {
      std::set<std::string> members = GroupMembers(*info);
      // An empty set means there is no leader at the moment, which proves nothing about the peer,
      // so the loop goes on.
      if (!members.empty() && members.count(peer) == 0) return *info;
    }
  } while (base::Clock::now() < deadline && !ctx->WaitFor(kGroupRereadPause));
  return std::nullopt;
}

// Empty when the stream runs with as many replicas as its configuration asks.
std::string ShortOfReplicasText(const Json& info) {
  const size_t running = GroupMembers(info).size();
  const Json* wanted_json = Member(Member(&info, "config"), "num_replicas");
  if (!wanted_json || !wanted_json->is_number_integer()) return "";
  const int64_t wanted = wanted_json->get<int64_t>();
  // The check for wanted <= 0 must come before the cast, which would turn -1 into a huge number.
  // With 3 wanted and 2 running the text ends in "2 of its 3 replicas".
  if (wanted <= 0 || running >= static_cast<uint64_t>(wanted)) return "";
  return "no other server was found for a new replica: the stream runs with " + std::to_string(running) +
         " of its " + std::to_string(wanted) + " replicas";
}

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
  // The false argument makes a syntax error come back as a discarded value instead of an
  // exception.
  Json request = Json::parse(text, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return base::Error("the request is not a JSON object");
  std::vector<PeerRemoveItem> items;
  auto peers = request.find("peers");
  if (peers == request.end() || peers->is_null()) return items;
  if (!peers->is_array()) return base::Error("peers must be a list");
  for (const Json& peer : *peers) {
    PeerRemoveItem item;
    // The object check comes first because find on a number or text would just report the key as
    // missing. One bad entry refuses the whole request, so no peer of it is removed.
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
  if (!result.warning.empty()) frame["warning"] = result.warning;
  return frame;
}

base::Result<RemovedPeer> PeerRemoval::RemovePeer(const base::ContextPtr& ctx, const std::string& connection_id,
                                                  const std::string& stream, const std::string& peer) {
  // A stream that cannot be loaded ends the call here, before any change is requested.
  auto loaded = streams_.LoadStream(connection_id, stream);
  if (!loaded.ok()) return loaded.error();
  auto jsm = streams_.connections().GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  auto removed = (*jsm)->Change("STREAM.PEER.REMOVE." + stream, Json{{"peer", peer}});
  if (removed.ok()) return RemovedPeer{};
  // This is the one code after which the peer may be gone all the same; other errors are final.
  if (connection::JetStreamErrorCode(removed.error()) != connection::kJsErrPeerRemapFailed) return removed.error();
  std::optional<Json> info = InfoWithoutPeer(ctx, **jsm, stream, peer);
  // The peer was not seen to leave, so the caller gets the server's own error, not one about the
  // wait.
  if (!info) return removed.error();
  return RemovedPeer{ShortOfReplicasText(*info)};
}

base::Status PeerRemoval::RemovePeers(const base::ContextPtr& ctx, const std::string& connection_id,
                              const std::string& stream, const std::vector<PeerRemoveItem>& peers,
                              const ItemCountCallback& info, const PeerResultCallback& result) {
  const logging::Logger log = log_.With({{"connectionID", connection_id}, {"streamName", stream}});
  log.Info("Starting bulk peer removal operation", {{"peerCount", peers.size()}});
  // The count is announced before the first removal starts, so it precedes every result.
  info(peers.size());
  base::Status ran = base::RunBounded(
      platform::StartsThreadsWith(env_), peers.size(), kPeersAtOnce, ctx,
      [&](size_t i) {
        // The measured time includes the rereads in RemovePeer, so a removal that had to wait can
        // show several seconds.
        const auto start = std::chrono::steady_clock::now();
        auto removed = RemovePeer(ctx, connection_id, stream, peers[i].peer_name);
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (!removed.ok()) {
          log.Error("Failed to remove peer", {{"peerName", peers[i].peer_name}, logging::Err(removed.error())});
          return result({peers[i].id, peers[i].peer_name, false, ms, removed.error().message(), ""});
        }
        if (removed->warning.empty()) {
          log.Info("Successfully removed peer", {{"peerName", peers[i].peer_name}});
        } else {
          log.Warn("Removed peer, the stream is short of replicas",
                   {{"peerName", peers[i].peer_name}, {"warning", removed->warning}});
        }
        result({peers[i].id, peers[i].peer_name, true, ms, "", removed->warning});
      },
      [&](size_t i) {
        log.Warn("Peer not removed: the client closed the socket first", {{"peerName", peers[i].peer_name}});
        result({peers[i].id, peers[i].peer_name, false, 0, kNotStartedText, ""});
      });
  // A refused removal does not show up here: the item callback returns nothing and has already
  // passed the failure to result.
  if (!ran.ok()) {
    log.Error("Bulk peer removal operation failed", {logging::Err(ran.error())});
    return base::Error::Wrap("bulk peer removal failed", ran.error());
  }
  log.Info("Bulk peer removal operation completed");
  return base::Ok();
}

}  // namespace zorv::stream
