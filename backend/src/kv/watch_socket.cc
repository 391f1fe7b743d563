#include "kv/watch_socket.h"

#include "kv/dto.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"
#include "websocketutil/write_json.h"

namespace zorv::kv {
namespace {

constexpr auto kWriteTimeout = std::chrono::seconds(1);

// Writes the queue's lists until it closes, the peer goes or a write fails.
void Serve(websocketutil::WebSocket& socket, WatchUpdatesQueue& queue, const base::ContextPtr& peer,
           const logging::Logger& log) {
  while (auto list = queue.Receive(peer)) {
    OrderedJson frame = OrderedJson::array();
    for (const auto& entry : *list) frame.push_back(WatchUpdateEntryToWatchUpdateEntryWithoutValueDTO(*entry));
    if (base::Status written = websocketutil::WriteJSONTimeout(peer, socket, kWriteTimeout, frame); !written.ok()) {
      log.Warn("failed to write json", {logging::Err(written.error())});
      socket.Close(websocketutil::kCloseInternalError, written.error().message());
      return;
    }
  }
}

}  // namespace

void ServeWatchUpdates(KVService& service, const websocketutil::SocketSetup& sockets, httputil::ResponseWriter& w,
                       httputil::Request& r) {
  const std::string activity_id = r.PathParam("activityID");
  const logging::Logger log = service.log().With({{"activityID", activity_id}});
  auto accepted = websocketutil::Accept(w, r, sockets);
  if (!accepted.ok()) {
    log.Error("failed to accept websocket", {logging::Err(accepted.error())});
    return;
  }
  std::shared_ptr<websocketutil::WebSocket> socket = std::move(*accepted);
  auto subscribed = service.GetWatchUpdates(activity_id);
  if (!subscribed.ok()) {
    log.Error("failed to subscribe to watch updates", {logging::Err(subscribed.error())});
    socket->Close(websocketutil::kClosePolicyViolation, subscribed.error().message());
    return;
  }
  auto& [store, queue] = *subscribed;
  {
    // Not tied to the request: ends when the peer closes or stops answering,
    // or at shutdown.
    auto ping = websocketutil::StartPingLoop(sockets, sockets.root_ctx, socket, log);
    if (ping) Serve(*socket, *queue, ping->done(), log);
    store->Unsubscribe(queue);
    socket->Close(websocketutil::kCloseInternalError, "");
  }
}

}  // namespace zorv::kv
