/*
 * Serves the live statistics of a connection's servers over a WebSocket and ends a watch on
 * request. A socket is accepted, kept alive by a ping loop, tied to a new or an existing watch,
 * and told the watch's id. It then gets its own stream, whose batches are written out as frames
 * until the watch, the peer or the channel ends. The watch is separate from the socket: a peer
 * that merely leaves does not end it here, so another socket can join by id. The stop route
 * reaches the sockets only through the activity's context.
 */
#include "servers/stats_socket.h"

#include "activity/activity_status.h"
#include "httputil/respond.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"
#include "websocketutil/write_json.h"

namespace zorv::servers {
namespace {

constexpr auto kErrorWriteTimeout = std::chrono::seconds(2);
constexpr auto kWriteTimeout = std::chrono::seconds(3);

// Null comes only from the joining path, when the watch was forgotten after the caller's check. A
// created watch is tracked before it is returned, so its id can already be looked up when the
// client learns it.
std::shared_ptr<activity::Activity> JoinOrCreate(StatsWatches& watches, activity::ActivityManager& activities,
                                                 const logging::Logger& log, const std::string& connection_id,
                                                 const std::string& activity_id, const std::string& tab_id) {
  if (!activity_id.empty()) {
    log.Debug("Existing activity found, will reuse WebSocket watching");
    return watches.GetStoredActivity(activity_id);
  }
  auto created = activities.NewActivity(activity::kServerStatsWatch, connection_id, "Watching server stats", false,
                                        {activity::WithTabDetails(tab_id, true)});
  log.Info("Created new activity for server stats watching", {{"activityID", created->ID()}});
  watches.Track(created);
  return created;
}

// Writes batches until the watch, the peer or the channel ends.
void Serve(websocketutil::WebSocket& socket, StatsStream& stream, const activity::Activity& watch,
           const base::ContextPtr& peer, const logging::Logger& log) {
  // A child of the peer's context that the watch's end cancels too, so one wait below covers both.
  // The callback holds it weakly because the watch can outlive this socket.
  auto waiting = base::Context::WithCancel(peer);
  const uint64_t handle = watch.Ctx()->OnDone([weak = std::weak_ptr<base::Context>(waiting)] {
    if (auto ctx = weak.lock()) ctx->Cancel();
  });
  // A watch that failed says why; one that was stopped ends without a reason.
  auto close_ended_watch = [&] {
    log.Debug("Activity cancelled, stopping WebSocket");
    socket.Close(websocketutil::kCloseInternalError, watch.FailureText());
  };
  while (true) {
    // Comes back empty both when the wait is cancelled and when the channel closes; the checks
    // below find out which.
    std::optional<StatsBatch> batch = stream.batches()->Receive(waiting);
    // Asked first, because the end of the watch also cancels the stream and closes its channel.
    // With the channel checked first, the client could get a normal close instead of the failure
    // text. A batch received at that moment is dropped.
    if (watch.Ctx()->Done()) {
      close_ended_watch();
      break;
    }
    if (peer->Done()) {
      log.Debug("Context cancelled, stopping WebSocket");
      break;
    }
    if (!batch) {
      log.Debug("Stats channel closed, stopping WebSocket");
      socket.Close(websocketutil::kCloseNormal, "");
      break;
    }
    // One batch becomes one frame, a JSON array: updates of three servers travel as a single array
    // of three messages.
    OrderedJson frame = OrderedJson::array();
    for (auto& message : *batch) frame.push_back(std::move(message));
    if (base::Status written = websocketutil::WriteJSONTimeout(waiting, socket, kWriteTimeout, frame);
        !written.ok()) {
      // The watch's end cuts a write short: that end is the reason.
      if (watch.Ctx()->Done()) {
        close_ended_watch();
        break;
      }
      log.Debug("failed to write server stats to websocket - client likely disconnected");
      socket.Close(websocketutil::kCloseNormal, "");
      break;
    }
  }
  // Other sockets may go on using the watch, and without this each socket that left would leave
  // its callback behind.
  watch.Ctx()->RemoveOnDone(handle);
}

void RunSocket(StatsWatches& watches, activity::ActivityManager& activities, const logging::Logger& log,
               websocketutil::WebSocket& socket, const websocketutil::PingLoop& ping,
               const std::string& connection_id, const std::string& activity_id, const std::string& tab_id) {
  // An id that is given but no longer active is refused, not replaced by a new watch, so the
  // client learns that the history it asked for is gone. Only an empty id creates a watch.
  if (!activity_id.empty() && !watches.IsActivityActive(activity_id)) {
    log.Info("Activity ID provided but not active in service");
    // The server id is empty because the message is about the watch as a whole.
    const OrderedJson frame = OrderedJson::array({WatchMessage("error", "", "activity_not_found")});
    if (base::Status written = websocketutil::WriteJSONTimeout(ping.done(), socket, kErrorWriteTimeout, frame);
        !written.ok()) {
      log.Debug("failed to send activity_not_found", {logging::Err(written.error())});
    }
    // The code lies in the 4000-4999 range that WebSocket leaves to applications, so a client can
    // tell this case from a broken connection. It is sent even if the error frame could not be
    // written.
    socket.Close(kCloseActivityNotFound, "activity_not_found");
    return;
  }
  auto watch = JoinOrCreate(watches, activities, log, connection_id, activity_id, tab_id);
  if (!watch) {  // ended between the check and the lookup
    socket.Close(kCloseActivityNotFound, "activity_not_found");
    return;
  }
  // Written before the stream exists, so no batch can come ahead of it. A client that wants to
  // join again passes this id as activityId.
  const OrderedJson connected = OrderedJson::array(
      {WatchMessage("connection", "", {{"activity_id", watch->ID()}, {"status", "connected"}})});
  if (base::Status written = websocketutil::WriteJSONTimeout(ping.done(), socket, kWriteTimeout, connected);
      !written.ok()) {
    log.Error("failed to send connection confirmation during initial setup", {logging::Err(written.error())});
    watch->Fail("Failed to establish WebSocket connection", written.error().message());
    socket.Close(websocketutil::kCloseInternalError, written.error().message());
    return;
  }
  // The stream ends with the peer because its context derives from ping.done(). It is a local:
  // returning from this function destroys it, which stops the collection task and waits for it.
  auto stream = watches.WatchServerStatsWithHistory(ping.done(), connection_id, watch);
  if (!stream.ok()) {
    log.Error("failed to start server stats watching", {logging::Err(stream.error())});
    watch->Fail("Failed to start server stats watching", stream.error().message());
    socket.Close(websocketutil::kCloseInternalError, stream.error().message());
    return;
  }
  Serve(socket, **stream, *watch, ping.done(), log);
}

}  // namespace

void WatchServerStats(StatsWatches& watches, activity::ActivityManager& activities, const logging::Logger& base_log,
                      const websocketutil::SocketSetup& sockets, httputil::ResponseWriter& w, httputil::Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  const std::string activity_id = r.Query("activityId");
  const std::string tab_id = r.Query("tabId");
  const logging::Logger log =
      base_log.With({{"connectionID", connection_id}, {"activityID", activity_id}, {"tabID", tab_id}});
  log.Debug("WebSocket handler called for server stats watching", {{"method", r.method}, {"url", r.target}});
  auto accepted = websocketutil::Accept(w, r, sockets);
  if (!accepted.ok()) {
    log.Error("failed to accept websocket", {logging::Err(accepted.error())});
    return;
  }
  std::shared_ptr<websocketutil::WebSocket> socket = std::move(accepted.value());
  // Not tied to the request: ends when the peer closes or stops answering,
  // or at shutdown.
  auto ping = websocketutil::StartPingLoop(sockets, sockets.root_ctx, socket, log);
  if (!ping) return;
  // Blocks for the whole life of the socket, so the references to the locals of this function stay
  // valid.
  RunSocket(watches, activities, log, *socket, *ping, connection_id, activity_id, tab_id);
  // Every other way out; a no-op after an earlier close.
  socket->Close(websocketutil::kCloseInternalError, "");
}

void StopServerStats(activity::ActivityManager& activities, const logging::Logger& log, httputil::ResponseWriter& w,
                     httputil::Request& r) {
  const std::string id = r.PathParam("activityID");
  log.Debug("Stopping server stats watch", {{"activityID", id}});
  // No socket is touched here. The end of the activity's context makes each Serve loop of the
  // watch close its socket and makes StatsWatches forget the history.
  if (base::Status aborted = activities.AbortActivityAndDelete(id); !aborted.ok()) {
    log.Error("Failed to abort server stats watch activity", {{"activityID", id}, logging::Err(aborted.error())});
    httputil::SendTechnicalError(w, aborted.error());
    return;
  }
  log.Info("Successfully stopped server stats watch", {{"activityID", id}});
  w.WriteHeader(204);
}

}  // namespace zorv::servers
