/*
 * Runs two threads over one socket, a reader and a pinger, tied together by the cancellable
 * context done_. Whichever fails first cancels done_, which ends the other's wait and tells the
 * owner. The destructor cancels the same context before joining both.
 */
#include "websocketutil/ping_loop.h"

#include <utility>

namespace zorv::websocketutil {

PingLoop::PingLoop(const base::ContextPtr& parent, std::shared_ptr<WebSocket> socket, logging::Logger log,
                   PingLoopOptions options)
    : done_(base::Context::WithCancel(parent)),
      socket_(std::move(socket)),
      log_(std::move(log)),
      options_(options) {}

base::Result<std::unique_ptr<PingLoop>> PingLoop::Start(const SocketSetup& sockets, const base::ContextPtr& parent,
                                                        std::shared_ptr<WebSocket> socket, logging::Logger log,
                                                        PingLoopOptions options) {
  std::unique_ptr<PingLoop> loop(new PingLoop(parent, std::move(socket), std::move(log), options));
  if (base::Status started = loop->StartTasks(sockets.env); !started.ok()) {
    // Closed before the loop ends: a reader that did start would close it
    // with 1008 "timed out" once its context ends.
    loop->socket_->Close(kCloseInternalError, kCannotStartThreadReason);
    // Returning destroys loop, whose destructor cancels done_ and joins a reader that had already
    // started.
    return base::Error::Wrap("cannot start the socket's ping loop", started.error());
  }
  return loop;
}

base::Status PingLoop::StartTasks(platform::Env* env) {
  if (env == nullptr) return base::Error("no environment to start threads with");
  auto reader = env->StartThread([this] { ReadUntilClosed(); });
  if (!reader.ok()) return reader.error();
  reader_ = std::move(reader).value();
  auto pinger = env->StartThread([this] { PingUntilDone(); });
  // The reader is already stored in reader_ here, so the destructor can join it.
  if (!pinger.ok()) return pinger.error();
  pinger_ = std::move(pinger).value();
  return base::Ok();
}

PingLoop::~PingLoop() {
  // Cancelling must come before the joins, or they could wait on tasks that have no reason to end.
  // Ping takes no context, so joining the pinger may last up to options_.timeout.
  done_->Cancel();
  if (reader_.joinable()) reader_.join();
  if (pinger_.joinable()) pinger_.join();
}

std::unique_ptr<PingLoop> StartPingLoop(const SocketSetup& sockets, const base::ContextPtr& parent,
                                        std::shared_ptr<WebSocket> socket, const logging::Logger& log,
                                        PingLoopOptions options) {
  auto loop = PingLoop::Start(sockets, parent, std::move(socket), log, options);
  if (!loop.ok()) {
    log.Error("failed to start the ping loop", {logging::Err(loop.error())});
    return nullptr;
  }
  return std::move(loop).value();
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
      // The loop goes on after closing; the next Read then fails, and that path cancels done_.
      socket_->Close(kClosePolicyViolation, "unexpected data message");
    }
  }
}

void PingLoop::PingUntilDone() {
  // Waits one interval before the first ping, and wakes early when done_ ends. With the default
  // two-second interval and timeout, a silent peer is noticed within about four seconds.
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
