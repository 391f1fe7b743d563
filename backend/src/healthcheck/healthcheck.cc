#include "healthcheck/healthcheck.h"

#include <chrono>
#include <thread>

#include "logging/logger.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"

namespace zorv::healthcheck {
namespace {

constexpr auto kPingInterval = std::chrono::seconds(1);
constexpr auto kPingTimeout = std::chrono::seconds(2);

// Pings every second until a ping fails (then cancels ctx) or ctx ends.
void PingUntilDone(const logging::Logger& log, const base::ContextPtr& ctx,
                   websocketutil::WebSocket& socket) {
  log.Debug("starting ping loop");
  while (true) {
    if (ctx->WaitFor(kPingInterval)) {
      log.Debug("context done - stopping ping loop");
      return;
    }
    if (base::Status failed = socket.Ping(kPingTimeout)) {
      log.Debug("failed to ping - stopping ping loop", {logging::Err(*failed)});
      ctx->Cancel();
      return;
    }
  }
}

}  // namespace

void HealthcheckHandler(const logging::Logger& log, httputil::ResponseWriter& w,
                        httputil::Request& r) {
  auto accepted = websocketutil::Accept(w, r);
  if (!accepted.ok()) {
    log.Error("failed to accept websocket", {logging::Err(accepted.error())});
    return;
  }
  std::shared_ptr<websocketutil::WebSocket> socket = *accepted;
  base::ContextPtr ctx = base::Context::WithCancel(base::Context::Background());
  {
    websocketutil::DiscardReader reader(ctx, socket);
    std::thread pinger([&] { PingUntilDone(log, ctx, *socket); });
    reader.done()->Wait();
    log.Debug("healthcheck handler exiting");
    socket->Close(websocketutil::kCloseInternalError, "handler exiting");
    ctx->Cancel();
    pinger.join();
  }
}

}  // namespace zorv::healthcheck
