// The WebSocket interface handlers use. Any method may be called from any
// thread; at most one Read may be in progress at a time. Incoming pings are
// answered while the connection is open, whether or not a Read waits.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace zorv::websocketutil {

// Close codes used by the backend.
inline constexpr int kCloseNormal = 1000;
inline constexpr int kClosePolicyViolation = 1008;
inline constexpr int kCloseMessageTooBig = 1009;
inline constexpr int kCloseInternalError = 1011;

struct Message {
  bool text = true;
  std::string data;
};

class WebSocket {
 public:
  virtual ~WebSocket() = default;

  // Waits for the next data message. Fails when the peer closed, the
  // connection dropped, a message passed the read limit (the socket is then
  // closed with 1009), or ctx ended (the socket is then closed with 1008
  // "timed out").
  virtual base::Result<Message> Read(const base::ContextPtr& ctx) = 0;

  // Sends one text message; a write that does not finish in time drops the
  // connection and fails.
  virtual base::Status WriteText(std::string_view data, std::chrono::milliseconds timeout) = 0;

  // Sends a ping and waits for its pong; no pong in time drops the
  // connection and fails.
  virtual base::Status Ping(std::chrono::milliseconds timeout) = 0;

  // Sends a close frame with code and reason and ends the connection. Only
  // the first call counts; later calls and calls after the peer closed do
  // nothing.
  virtual void Close(int code, std::string_view reason) = 0;

  // Ends when the connection is closed or dropped, from either side.
  virtual base::ContextPtr Closed() const = 0;
};

}  // namespace zorv::websocketutil
