/*
 * Carries one accepted WebSocket through a request-and-answers exchange. Accept hands the handler
 * an owned object, ReadRequest takes the one request, StartPingLoop then takes over watching the
 * client, and WriteFrame sends the results. ctx() is own_ctx_ until the ping loop runs and the
 * loop's context afterwards, so fetch it again after StartPingLoop instead of keeping the earlier
 * reference.
 */
#include "stream/request_socket.h"

#include "websocketutil/accept.h"
#include "websocketutil/write_json.h"

namespace zorv::stream {
namespace {

constexpr auto kFrameWriteTimeout = std::chrono::seconds(3);
// A client that never sends its request would otherwise hold the handler
// for good: nothing watches the connection before the request arrives.
constexpr auto kRequestReadTimeout = std::chrono::seconds(60);

}  // namespace

std::unique_ptr<RequestSocket> RequestSocket::Accept(httputil::ResponseWriter& w, const httputil::Request& r,
                                                     const websocketutil::SocketSetup& sockets,
                                                     const logging::Logger& log,
                                                     std::string_view accept_failure_text, int fallback_code,
                                                     std::string fallback_reason) {
  auto accepted = websocketutil::Accept(w, r, sockets);
  if (!accepted.ok()) {
    log.Error(accept_failure_text, {logging::Err(accepted.error())});
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<RequestSocket>(
      new RequestSocket(std::move(accepted.value()), sockets, log, fallback_code, std::move(fallback_reason)));
}

RequestSocket::RequestSocket(std::shared_ptr<websocketutil::WebSocket> socket,
                             const websocketutil::SocketSetup& sockets, logging::Logger log, int fallback_code,
                             std::string fallback_reason)
    : socket_(std::move(socket)),
      sockets_(sockets),
      log_(std::move(log)),
      fallback_code_(fallback_code),
      fallback_reason_(std::move(fallback_reason)),
      own_ctx_(base::Context::WithCancel(sockets.root_ctx)) {}

RequestSocket::~RequestSocket() {
  // The ping loop was started with own_ctx_ and socket_, so both are ended before the loop is let
  // go of.
  own_ctx_->Cancel();
  socket_->Close(fallback_code_, fallback_reason_);
  ping_.reset();
}

base::Result<std::string> RequestSocket::ReadRequest() {
  // Derived from own_ctx_, so a shutdown ends the wait as well as the 60 seconds.
  auto limited = base::Context::WithTimeout(own_ctx_, kRequestReadTimeout);
  if (!limited.ok()) {
    // Closed here, with why: the handler's own close after a failed read
    // is then a no-op.
    Close(websocketutil::kCloseInternalError, limited.error().message());
    return limited.error();
  }
  auto message = socket_->Read(*limited);
  if (!message.ok()) return message.error();
  return std::move(message->data);
}

bool RequestSocket::StartPingLoop() {
  // A second call keeps the running loop and returns true.
  if (!ping_) ping_ = websocketutil::StartPingLoop(sockets_, own_ctx_, socket_, log_);
  return ping_ != nullptr;
}

const base::ContextPtr& RequestSocket::ctx() const { return ping_ ? ping_->done() : own_ctx_; }

void RequestSocket::WriteFrame(const nlohmann::ordered_json& frame, std::string_view failure_text) {
  // Held for the whole write: a caller may first wait out another frame's 3 seconds before its own
  // begin.
  base::MutexLock lock(write_mu_);
  if (base::Status written = websocketutil::WriteJSONTimeout(ctx(), *socket_, kFrameWriteTimeout, frame);
      !written.ok()) {
    log_.Error(failure_text, {logging::Err(written.error())});
  }
}

void RequestSocket::Close(int code, std::string_view reason) { socket_->Close(code, reason); }

}  // namespace zorv::stream
