#include "websocketutil/ping_loop.h"

#include <utility>

namespace zorv::websocketutil {

PingLoop::PingLoop(const base::ContextPtr& parent, std::shared_ptr<WebSocket> socket, logging::Logger log,
                   PingLoopOptions options)
    : done_(base::Context::WithCancel(parent)),
      socket_(std::move(socket)),
      log_(std::move(log)),
      options_(options) {
  reader_ = std::thread([this] { ReadUntilClosed(); });
  pinger_ = std::thread([this] { PingUntilDone(); });
}

PingLoop::~PingLoop() {
  done_->Cancel();
  reader_.join();
  pinger_.join();
}

void PingLoop::ReadUntilClosed() {
  while (true) {
    base::Result<Message> message = socket_->Read(done_);
    if (!message.ok()) {
      log_.Debug("read loop ended (this is expected on close)", {logging::Err(message.error())});
      done_->Cancel();
      return;
    }
    if (options_.data_messages == DataMessages::kClosePolicy) {
      socket_->Close(kClosePolicyViolation, "unexpected data message");
    }
  }
}

void PingLoop::PingUntilDone() {
  while (!done_->WaitFor(options_.interval)) {
    if (base::Status status = socket_->Ping(options_.timeout); !status.ok()) {
      log_.Debug("failed to ping - stopping ping loop", {logging::Err(status.error())});
      done_->Cancel();
      return;
    }
    log_.Debug("ping sent");
  }
  log_.Debug("context done - stopping ping loop");
}

}  // namespace zorv::websocketutil
