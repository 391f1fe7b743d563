/*
 * Serves one run's states over a WebSocket. The handler checks the ID, accepts the socket, starts
 * the ping loop and subscribes through the orchestrator, then writes a JSON frame for each state
 * it receives until the ping loop's context ends, the channel closes or a write fails.
 */
#include "testingclient/run_stats_socket.h"

#include <chrono>

#include "base/uuid.h"
#include "httputil/respond.h"
#include "testingclient/orchestrator.h"
#include "testingclient/request_checks.h"
#include "testingclient/dto.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"
#include "websocketutil/write_json.h"

namespace zorv::testingclient {
namespace {

constexpr std::chrono::seconds kWriteTimeout{3};

}  // namespace

void RunStats(RunServices& s, httputil::ResponseWriter& w, httputil::Request& r) {
  const logging::Logger& log = s.log;
  const std::optional<std::string> parsed = NormalizeUuid(r.PathParam("runID"));
  // Checked before Accept, while a plain HTTP error can still be sent.
  if (!parsed) {
    httputil::SendPlainError(w, "invalid run ID", base::ErrorKind::kInvalidArgument);
    return;
  }
  const std::string& run_id = *parsed;
  auto accepted = websocketutil::Accept(w, r, s.sockets);
  if (!accepted.ok()) {
    log.Error("failed to accept websocket", {logging::Err(accepted.error())});
    return;
  }
  std::shared_ptr<websocketutil::WebSocket> socket = std::move(accepted).value();
  // Not tied to the request: the socket lives until the peer goes, or until
  // shutdown.
  auto ping = websocketutil::StartPingLoop(s.sockets, s.sockets.root_ctx, socket, log);
  if (!ping) return;
  auto subscription = s.orchestrator->SubscribeToRun(run_id);
  if (!subscription.ok()) {
    log.Error("failed to subscribe to run", {logging::Err(subscription.error()), {"runID", run_id}});
    socket->Close(kCloseRunNotFound, "run_not_found");
    return;
  }
  while (auto state = subscription->states->Receive(ping->done())) {
    const auto frame = RunToDTO(**state);
    // A peer that stops reading holds the handler for at most the write timeout. Inside this
    // statement s is the write's status and hides the services parameter.
    if (auto s = websocketutil::WriteJSONTimeout(ping->done(), *socket, kWriteTimeout, frame); !s.ok()) {
      log.Debug("failed to write run stats", {logging::Err(s.error())});
      subscription->unsubscribe();
      socket->Close(websocketutil::kCloseInternalError, s.error().message());
      return;
    }
  }
  // Reached when Receive gives nothing more; a failed write has already unsubscribed and returned
  // above.
  socket->Close(websocketutil::kCloseNormal, "");
  subscription->unsubscribe();
}

}  // namespace zorv::testingclient
