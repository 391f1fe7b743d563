#include <chrono>

#include "activity/dto.h"
#include "activity/handlers.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"
#include "websocketutil/write_json.h"

namespace zorv::activity {

namespace {

constexpr std::chrono::seconds kPingInterval{1};
constexpr std::chrono::seconds kPingTimeout{2};
constexpr std::chrono::seconds kWriteTimeout{2};

void ServeUpdates(ActivityManager& manager, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                  const std::string& connection_id,
                  const std::shared_ptr<websocketutil::WebSocket>& socket) {
  // Not tied to the request: the subscription ends when the peer closes or
  // stops answering pings, or at shutdown. The peer sends nothing; a data
  // message closes the socket with 1008.
  auto ping = websocketutil::StartPingLoop(sockets, sockets.root_ctx, socket, log,
                                           {kPingInterval, kPingTimeout, websocketutil::DataMessages::kClosePolicy});
  if (!ping) return;
  auto subscription = manager.Subscribe(ping->done(), connection_id);
  while (auto update = subscription->Next()) {
    const auto frame = UpdateToDTO(*update);
    if (base::Status status = websocketutil::WriteJSONTimeout(ping->done(), *socket, kWriteTimeout, frame);
        !status.ok()) {
      // The update is lost; the socket ends when the peer goes.
      log.Error("failed to write json", {logging::Err(status.error())});
    }
  }
  socket->Close(websocketutil::kCloseNormal, "");
}

}  // namespace

void ActivitiesSocket(ActivityManager& manager, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                      httputil::ResponseWriter& w, httputil::Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  auto accepted = websocketutil::Accept(w, r, sockets);
  if (!accepted.ok()) {
    log.Error("failed to accept websocket", {logging::Err(accepted.error())});
    return;
  }
  std::shared_ptr<websocketutil::WebSocket> socket = std::move(accepted.value());
  ServeUpdates(manager, log, sockets, connection_id, socket);
  // Every way out closes the socket; a no-op after the normal close above.
  socket->Close(websocketutil::kCloseInternalError, "");
}

}  // namespace zorv::activity
