#include "connection/status_socket.h"

#include <chrono>

#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"
#include "websocketutil/write_json.h"

namespace zorv::connection {
namespace {

// Frames are written under the socket's context; a stalled peer is ended by
// the ping loop long before this backstop.
constexpr std::chrono::milliseconds kWriteBackstop = std::chrono::minutes(1);

}  // namespace

void ServeConnectionStatusSocket(httputil::ResponseWriter& w, httputil::Request& r,
                                 ConnectionManagerControl& manager, const logging::Logger& log,
                                 const websocketutil::SocketSetup& sockets) {
  auto socket = websocketutil::Accept(w, r, sockets);
  if (!socket.ok()) {
    log.Error("failed to accept websocket", {logging::Err(socket.error())});
    return;
  }
  auto ping = websocketutil::StartPingLoop(sockets, sockets.root_ctx, *socket, log);
  if (!ping) return;
  const base::ContextPtr& ctx = ping->done();
  auto subscription = manager.SubscribeConnectionStatus(ctx);

  while (!ctx->Done()) {
    ConnectionStatusDetailsPtr entry = subscription->Next(ctx);
    if (!entry) break;
    nlohmann::ordered_json frame = ConnectionStatusDetailsToDTO(*entry);
    if (base::Status status = websocketutil::WriteJSONTimeout(ctx, **socket, kWriteBackstop, frame);
        !status.ok()) {
      log.Error("failed to write message to websocket", {logging::Err(status.error())});
      (*socket)->Close(websocketutil::kCloseInternalError, status.error().message());
      break;
    }
  }
  // The peer has gone, or the backend shuts down; a no-op after a failed
  // write.
  (*socket)->Close(websocketutil::kCloseInternalError, "");
}

}  // namespace zorv::connection
