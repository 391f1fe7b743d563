// Keeping a socket alive: one task reads and drops incoming messages, another
// pings the peer; either ends the socket context through its cancel function
// when the peer closes or stops answering.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "base/context.h"
#include "logging/logger.h"
#include "websocketutil/websocket.h"

namespace zorv::websocketutil {

// Owns the two tasks of RunPingLoop. Destroying it cancels the socket
// context and waits for both tasks.
class PingLoop {
 public:
  PingLoop(base::ContextPtr ctx, std::function<void()> cancel, std::shared_ptr<WebSocket> socket,
           logging::Logger log, std::chrono::milliseconds interval,
           std::chrono::milliseconds timeout);
  ~PingLoop();
  PingLoop(const PingLoop&) = delete;
  PingLoop& operator=(const PingLoop&) = delete;

 private:
  void ReadLoop();
  void PingTask();

  base::ContextPtr ctx_;
  std::function<void()> cancel_;
  std::shared_ptr<WebSocket> socket_;
  logging::Logger log_;
  std::chrono::milliseconds interval_;
  std::chrono::milliseconds timeout_;
  std::thread reader_;
  std::thread pinger_;
};

// Starts the reader and ping tasks and returns at once. ctx is a cancellable
// context of the caller's own (not the request's) and cancel ends it; the
// caller must not read from the socket afterwards. Pings every interval with
// the given time-out (2 s and 2 s unless a socket's own rules say otherwise).
[[nodiscard]] std::unique_ptr<PingLoop> RunPingLoop(
    base::ContextPtr ctx, std::function<void()> cancel, std::shared_ptr<WebSocket> socket,
    logging::Logger log, std::chrono::milliseconds interval = std::chrono::seconds(2),
    std::chrono::milliseconds timeout = std::chrono::seconds(2));

// Read-discard mode: a background read keeps pings and the close handshake
// answered; a data message from the peer closes the socket with 1008
// "unexpected data message". done() ends when the read ends (or ctx ends).
// Destroying it cancels done() and waits for the read task.
class DiscardReader {
 public:
  DiscardReader(const base::ContextPtr& ctx, std::shared_ptr<WebSocket> socket);
  ~DiscardReader();
  DiscardReader(const DiscardReader&) = delete;
  DiscardReader& operator=(const DiscardReader&) = delete;

  const base::ContextPtr& done() const { return done_; }

 private:
  base::ContextPtr done_;
  std::shared_ptr<WebSocket> socket_;
  std::thread reader_;
};

}  // namespace zorv::websocketutil
