#include <chrono>
#include <thread>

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

// Pings the peer every second until the subscription ends. A failed ping
// (peer gone, socket closed) ends the subscription; it is the only thing that
// does. Joined on destruction.
class SubscriptionPinger {
 public:
  SubscriptionPinger(base::ContextPtr subscription_ctx,
                     std::shared_ptr<websocketutil::WebSocket> socket, const logging::Logger& log)
      : log_(log),
        ctx_(std::move(subscription_ctx)),
        socket_(std::move(socket)),
        thread_([this] { Run(); }) {}
  ~SubscriptionPinger() {
    ctx_->Cancel();
    thread_.join();
  }
  SubscriptionPinger(const SubscriptionPinger&) = delete;
  SubscriptionPinger& operator=(const SubscriptionPinger&) = delete;

 private:
  void Run() {
    while (!ctx_->WaitFor(kPingInterval)) {
      if (auto error = socket_->Ping(kPingTimeout)) {
        log_.Info("failed to ping - stopping activity updates", {logging::Err(*error)});
        ctx_->Cancel();
        return;
      }
    }
  }

  const logging::Logger& log_;
  base::ContextPtr ctx_;
  std::shared_ptr<websocketutil::WebSocket> socket_;
  std::thread thread_;
};

void ServeUpdates(ActivityManager& manager, const logging::Logger& log,
                  const std::string& connection_id,
                  const std::shared_ptr<websocketutil::WebSocket>& socket) {
  // Not tied to the request: only the pinger ends it.
  auto subscription_ctx = base::Context::WithCancel(base::Context::Background());
  auto subscription = manager.Subscribe(subscription_ctx, connection_id);
  // The peer sends nothing; a data message closes the socket with 1008.
  websocketutil::DiscardReader reader(subscription_ctx, socket);
  SubscriptionPinger pinger(subscription_ctx, socket, log);
  while (auto update = subscription->Next()) {
    if (auto error = websocketutil::WriteJSONTimeout(subscription_ctx, *socket, kWriteTimeout,
                                                     UpdateToDTO(*update))) {
      // The update is lost; the socket ends only when a ping fails.
      log.Error("failed to write json", {logging::Err(*error)});
    }
  }
  socket->Close(websocketutil::kCloseNormal, "");
}

}  // namespace

void ActivitiesSocketHandler(ActivityManager& manager, const logging::Logger& log,
                             httputil::ResponseWriter& w, httputil::Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  auto accepted = websocketutil::Accept(w, r);
  if (!accepted.ok()) {
    log.Error("failed to accept websocket", {logging::Err(accepted.error())});
    return;
  }
  std::shared_ptr<websocketutil::WebSocket> socket = std::move(accepted.value());
  ServeUpdates(manager, log, connection_id, socket);
  // Every way out closes the socket; a no-op after the normal close above.
  socket->Close(websocketutil::kCloseInternalError, "");
}

}  // namespace zorv::activity
