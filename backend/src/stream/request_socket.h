// The request/response sockets of the stream tools: the client sends one
// JSON request, the server answers with one info frame, then one result
// frame per item as each finishes, and closes the socket.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "httputil/http.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"
#include "websocketutil/websocket.h"

namespace zorv::stream {

inline constexpr int kCloseUnsupportedData = 1003;
// One accepted socket. The destructor ends ctx() and closes the socket with
// the fallback close given at Accept (a no-op after an earlier close).
class RequestSocket {
 public:
  // Null when the upgrade failed (the request has been answered and the
  // failure logged with accept_failure_text). ctx() ends at shutdown too.
  static std::unique_ptr<RequestSocket> Accept(httputil::ResponseWriter& w, const httputil::Request& r,
                                               const websocketutil::SocketSetup& sockets,
                                               const logging::Logger& log, std::string_view accept_failure_text,
                                               int fallback_code, std::string fallback_reason);
  ~RequestSocket();
  RequestSocket(const RequestSocket&) = delete;
  RequestSocket& operator=(const RequestSocket&) = delete;

  // The first message, waited for up to 60 seconds (then the socket closes
  // with 1008 "timed out"). When the wait cannot be timed (no timer thread
  // can start) the socket closes at once with 1011 and why.
  base::Result<std::string> ReadRequest();
  // From here on the client's messages are dropped; ctx() ends when the
  // client closes or stops answering pings. False when the loop cannot
  // start: the socket is then closed with 1011 and the failure logged.
  [[nodiscard]] bool StartPingLoop();
  // Ends when the client has gone, the handler leaves or at shutdown.
  const base::ContextPtr& ctx() const;

  // Writes one frame within 3 seconds; a failure is logged with
  // failure_text and otherwise ignored. Frames go out one at a time.
  void WriteFrame(const nlohmann::ordered_json& frame, std::string_view failure_text);
  void Close(int code, std::string_view reason);

 private:
  RequestSocket(std::shared_ptr<websocketutil::WebSocket> socket, const websocketutil::SocketSetup& sockets,
                logging::Logger log, int fallback_code, std::string fallback_reason);

  std::shared_ptr<websocketutil::WebSocket> socket_;
  websocketutil::SocketSetup sockets_;
  logging::Logger log_;
  int fallback_code_;
  std::string fallback_reason_;
  base::ContextPtr own_ctx_;
  std::unique_ptr<websocketutil::PingLoop> ping_;
  base::Mutex write_mu_;  // frames go out one at a time; it guards no member
};

}  // namespace zorv::stream
