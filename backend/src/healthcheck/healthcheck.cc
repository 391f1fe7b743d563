/*
 * Upgrades the request to a WebSocket, runs a ping loop on it and blocks until that loop is done,
 * then closes the socket.
 */
#include "healthcheck/healthcheck.h"

#include <chrono>

#include "logging/logger.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"

namespace zorv::healthcheck {
namespace {

constexpr auto kPingInterval = std::chrono::seconds(1);
constexpr auto kPingTimeout = std::chrono::seconds(2);

}  // namespace

void Healthcheck(const logging::Logger& log, const websocketutil::SocketSetup& sockets, httputil::ResponseWriter& w,
                 httputil::Request& r) {
  auto accepted = websocketutil::Accept(w, r, sockets);
  if (!accepted.ok()) {
    log.Error("failed to accept websocket", {logging::Err(accepted.error())});
    return;
  }
  std::shared_ptr<websocketutil::WebSocket> socket = *accepted;
  auto loop = websocketutil::StartPingLoop(sockets, sockets.root_ctx, socket, log,
                                           {kPingInterval, kPingTimeout, websocketutil::DataMessages::kClosePolicy});
  if (!loop) return;
  // The handler owns the socket only until it returns, so it has to wait here; returning at once
  // would give up the connection right after the upgrade.
  loop->done()->Wait();
  log.Debug("healthcheck handler exiting");
  socket->Close(websocketutil::kCloseInternalError, "handler exiting");
}

}  // namespace zorv::healthcheck
