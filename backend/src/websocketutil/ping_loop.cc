#include "websocketutil/ping_loop.h"

#include <utility>

namespace zorv::websocketutil {

PingLoop::PingLoop(base::ContextPtr ctx, std::function<void()> cancel,
                   std::shared_ptr<WebSocket> socket, logging::Logger log,
                   std::chrono::milliseconds interval, std::chrono::milliseconds timeout)
    : ctx_(std::move(ctx)), cancel_(std::move(cancel)), socket_(std::move(socket)),
      log_(std::move(log)), interval_(interval), timeout_(timeout) {
  reader_ = std::thread([this] { ReadLoop(); });
  pinger_ = std::thread([this] { PingTask(); });
}

PingLoop::~PingLoop() {
  cancel_();
  reader_.join();
  pinger_.join();
}

void PingLoop::ReadLoop() {
  while (true) {
    base::Result<Message> message = socket_->Read(ctx_);
    if (!message.ok()) {
      log_.Debug("read loop ended (this is expected on close)", {logging::Err(message.error())});
      cancel_();
      return;
    }
  }
}

void PingLoop::PingTask() {
  while (true) {
    if (ctx_->WaitFor(interval_)) {
      log_.Debug("context done - stopping ping loop");
      return;
    }
    if (base::Status failed = socket_->Ping(timeout_)) {
      log_.Debug("failed to ping - stopping ping loop", {logging::Err(*failed)});
      cancel_();
      return;
    }
    log_.Debug("ping sent");
  }
}

std::unique_ptr<PingLoop> RunPingLoop(base::ContextPtr ctx, std::function<void()> cancel,
                                      std::shared_ptr<WebSocket> socket, logging::Logger log,
                                      std::chrono::milliseconds interval,
                                      std::chrono::milliseconds timeout) {
  return std::make_unique<PingLoop>(std::move(ctx), std::move(cancel), std::move(socket),
                                    std::move(log), interval, timeout);
}

DiscardReader::DiscardReader(const base::ContextPtr& ctx, std::shared_ptr<WebSocket> socket)
    : done_(base::Context::WithCancel(ctx)), socket_(std::move(socket)) {
  reader_ = std::thread([this] {
    while (socket_->Read(done_).ok()) {
      socket_->Close(kClosePolicyViolation, "unexpected data message");
    }
    done_->Cancel();
  });
}

DiscardReader::~DiscardReader() {
  done_->Cancel();
  reader_.join();
}

}  // namespace zorv::websocketutil
