#include "kv/watch_socket.h"

#include "activity/activity.h"
#include "kv/dto.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"
#include "websocketutil/write_json.h"

namespace zorv::kv {
namespace {

constexpr auto kWriteTimeout = std::chrono::seconds(1);

// False, with the socket closed, when the write failed.
bool WriteFrame(websocketutil::WebSocket& socket, const base::ContextPtr& peer, const OrderedJson& frame,
                const logging::Logger& log) {
  base::Status written = websocketutil::WriteJSONTimeout(peer, socket, kWriteTimeout, frame);
  if (written.ok()) return true;
  log.Warn("failed to write json", {logging::Err(written.error())});
  socket.Close(websocketutil::kCloseInternalError, written.error().message());
  return false;
}

// Writes what the queue brings until it closes, the peer goes or a write
// fails: the changes as an array (the history first, also when empty), then
// the watch's state when it changed.
void Serve(websocketutil::WebSocket& socket, WatchUpdatesQueue& queue, const base::ContextPtr& peer,
           const logging::Logger& log) {
  bool first = true;
  while (auto news = queue.Receive(peer)) {
    if (first || !news->changes.empty()) {
      OrderedJson frame = OrderedJson::array();
      for (const auto& entry : news->changes) {
        frame.push_back(WatchUpdateEntryToWatchUpdateEntryWithoutValueDTO(*entry));
      }
      if (!WriteFrame(socket, peer, frame, log)) return;
    }
    first = false;
    if (news->state && !WriteFrame(socket, peer, WatchStateToDTO(*news->state), log)) return;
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
  {
    // Not tied to the request: ends when the peer closes or stops answering,
    // or at shutdown.
    auto ping = websocketutil::StartPingLoop(sockets, sockets.root_ctx, socket, log);
    if (ping) Serve(*socket, *subscribed->queue, ping->done(), log);
    subscribed->store->Unsubscribe(subscribed->queue);
    // A watch that failed says why; one that was stopped ends without a
    // reason. A no-op after an earlier close.
    socket->Close(websocketutil::kCloseInternalError, subscribed->activity->FailureText());
  }
}

}  // namespace zorv::kv
