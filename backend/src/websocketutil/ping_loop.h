// Keeping a socket alive and watched, the way every socket of the backend
// does: one task reads (the peers of these sockets send nothing that
// matters), another pings the peer; either ends done() when the peer closes,
// the connection drops or a ping goes unanswered.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "websocketutil/accept.h"
#include "websocketutil/websocket.h"

namespace zorv::websocketutil {

// What the read task does with a data message from the peer.
enum class DataMessages {
  kIgnore,        // drops it
  kClosePolicy,   // closes the socket with 1008 "unexpected data message"
};

struct PingLoopOptions {
  std::chrono::milliseconds interval = std::chrono::seconds(2);
  std::chrono::milliseconds timeout = std::chrono::seconds(2);
  DataMessages data_messages = DataMessages::kIgnore;
};

// The close reason of a socket whose tasks could not start.
inline constexpr char kCannotStartThreadReason[] = "cannot start a thread";

// Starts both tasks at once. The owner must not read from the socket while
// the loop lives, and should close the socket with its own code before
// destroying the loop. Destroying it ends done() and waits for both tasks.
class PingLoop {
 public:
  // Starts the tasks on threads sockets.env starts, under parent. When one
  // cannot start, the socket is closed with 1011 kCannotStartThreadReason
  // and the error returned, with nothing of the loop left running.
  static base::Result<std::unique_ptr<PingLoop>> Start(const SocketSetup& sockets, const base::ContextPtr& parent,
                                                       std::shared_ptr<WebSocket> socket, logging::Logger log,
                                                       PingLoopOptions options = {});
  ~PingLoop();
  PingLoop(const PingLoop&) = delete;
  PingLoop& operator=(const PingLoop&) = delete;

  // Ends when the peer closes or stops answering, or when parent ends.
  const base::ContextPtr& done() const { return done_; }

 private:
  PingLoop(const base::ContextPtr& parent, std::shared_ptr<WebSocket> socket, logging::Logger log,
           PingLoopOptions options);
  base::Status StartTasks(platform::Env* env);
  void ReadUntilClosed();
  void PingUntilDone();

  base::ContextPtr done_;
  std::shared_ptr<WebSocket> socket_;
  logging::Logger log_;
  PingLoopOptions options_;
  std::thread reader_;
  std::thread pinger_;
};

// PingLoop::Start for a socket handler: null when the loop cannot start,
// the failure logged and the socket closed.
std::unique_ptr<PingLoop> StartPingLoop(const SocketSetup& sockets, const base::ContextPtr& parent,
                                        std::shared_ptr<WebSocket> socket, const logging::Logger& log,
                                        PingLoopOptions options = {});

}  // namespace zorv::websocketutil
