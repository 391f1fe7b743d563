/*
 * Offers blocking reads, writes, pings and closes on top of an asynchronous Beast stream. Callers
 * post work to the stream's executor and wait on cv_ or closed_, while completion handlers there
 * run the stream and its queues. Incoming messages pass through inbox_, which pauses reading when
 * full. State shared between the two sides, such as ended_, close_sent_ and the ping numbers, is
 * guarded by mu_. A blocking call made from the executor itself can hold up the very work it waits
 * for.
 */
#include "server/beast_websocket.h"

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "websocketutil/close_reason.h"

namespace zorv::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Messages that may wait for Read before the socket stops reading (and so
// stops answering pings) until the handler catches up.
constexpr size_t kMaxQueuedMessages = 64;
// How long Close waits for the peer's half of the close handshake.
constexpr auto kCloseHandshakeTimeout = std::chrono::seconds(2);

std::string CloseText(const websocket::close_reason& reason) {
  return "status = " + std::to_string(reason.code) + " and reason = \"" +
         std::string(reason.reason.data(), reason.reason.size()) + "\"";
}

}  // namespace

// One frame to send, shared by the waiting caller and the completion handler, so it survives a
// caller that gave up waiting.
struct BeastWebSocket::Outgoing {
  enum class Kind { kText, kPing, kClose };
  Kind kind;
  std::string data;  // text message or ping payload
  websocket::close_reason close;
  // Guarded by the socket's mu_ (which the analysis cannot name from here).
  bool done = false;
  std::optional<std::string> error;
};

BeastWebSocket::BeastWebSocket(Stream stream, size_t read_limit)
    : stream_(std::move(stream)),
      inbox_(kMaxQueuedMessages),
      closed_(base::Context::NewRoot()) {
  stream_.read_message_max(read_limit);
  // Each message goes out as a single frame.
  stream_.auto_fragment(false);
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = kCloseHandshakeTimeout;
  // Beast's idle timeout and automatic pings are off; a silent peer is noticed through Ping
  // instead.
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  stream_.set_option(timeouts);
}

// Pending operations hold a shared pointer to the socket, so destruction comes only after the last
// of them has finished.
BeastWebSocket::~BeastWebSocket() = default;

// The object must already be owned by a shared_ptr, or shared_from_this throws.
void BeastWebSocket::Start() {
  // The stream stores this callback, so a shared pointer in it would form a cycle and the socket
  // would never be freed.
  std::weak_ptr<BeastWebSocket> weak = weak_from_this();
  stream_.control_callback([weak](websocket::frame_type kind, beast::string_view payload) {
    if (auto self = weak.lock()) self->OnControlFrame(kind, std::string_view(payload.data(), payload.size()));
  });
  net::post(stream_.get_executor(), [self = shared_from_this()] { self->ReadNext(); });
}

void BeastWebSocket::ReadNext() {
  reading_ = true;
  stream_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t bytes) {
    self->OnRead(ec, bytes);
  });
}

void BeastWebSocket::OnRead(beast::error_code ec, size_t bytes) {
  reading_ = false;
  if (ec) {
    std::string why = ec == websocket::error::closed
                          ? "received close frame: " + CloseText(stream_.reason())
                          : ec.message();
    beast::error_code ignored;
    stream_.next_layer().close(ignored);
    MarkEnded(std::move(why));
    return;
  }
  websocketutil::Message message{stream_.got_text(), beast::buffers_to_string(buffer_.data())};
  // Without this the next message would be appended to the bytes of this one.
  buffer_.consume(bytes);
  // Never full here: reading pauses while the inbox is full.
  inbox_.TrySend(std::move(message));
  bool keep_reading = true;
  {
    // Read takes mu_ after removing a message. Either the free slot is seen here and reading goes
    // on, or Read sees read_paused_ and resumes it; no pause goes unnoticed.
    base::MutexLock lock(mu_);
    if (inbox_.size() >= inbox_.capacity()) {
      read_paused_ = true;
      keep_reading = false;
    }
  }
  if (keep_reading) ReadNext();
}

void BeastWebSocket::OnControlFrame(websocket::frame_type kind, std::string_view payload) {
  if (kind != websocket::frame_type::pong) return;
  uint64_t number = 0;
  for (char c : payload) {
    // Our pings carry decimal numbers, so a pong with anything else in it answers none of them.
    if (c < '0' || c > '9') return;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  {
    base::MutexLock lock(mu_);
    // Only the highest number is kept, so a late pong for 3 cannot undo one for 5, and a pong for
    // 5 also satisfies a wait for 3.
    if (number > last_pong_) last_pong_ = number;
  }
  cv_.SignalAll();
}

void BeastWebSocket::MarkEnded(std::string why) {
  {
    base::MutexLock lock(mu_);
    // The first reason stands: when Drop closes the socket, the pending read also fails and calls
    // this again.
    if (!ended_) ended_ = std::move(why);
  }
  // Closing the inbox after ended_ is set lets a Read woken without a message find the reason.
  inbox_.Close();
  cv_.SignalAll();
  closed_->Cancel();
}

base::Result<websocketutil::Message> BeastWebSocket::Read(const base::ContextPtr& ctx) {
  std::optional<websocketutil::Message> message = inbox_.Receive(ctx);
  base::MutexLock lock(mu_);
  if (message) {
    // Once the connection has ended, no further read may be started.
    if (read_paused_ && !ended_) {
      read_paused_ = false;
      net::post(stream_.get_executor(), [self = shared_from_this()] { self->ReadNext(); });
    }
    return std::move(*message);
  }
  if (ended_) return base::Error("failed to read: " + *ended_, base::ErrorKind::kClosed);
  // With neither a message nor an end, it was the context that stopped the wait. Close locks mu_
  // itself, so the lock is released first.
  lock.Unlock();
  Close(websocketutil::kClosePolicyViolation, "timed out");
  return base::Error("failed to read: " + ctx->Err());
}

// Text and control frames have separate queues because Beast allows one write and one ping or
// close to be in progress together, but not two of the same sort. A ping thus need not wait for a
// long message.
void BeastWebSocket::Enqueue(std::shared_ptr<Outgoing> op) {
  net::post(stream_.get_executor(), [self = shared_from_this(), op = std::move(op)] {
    if (op->kind == Outgoing::Kind::kText) {
      self->writes_.push_back(op);
      if (!self->writing_) self->RunNextWrite();
    } else {
      self->controls_.push_back(op);
      if (!self->controlling_) self->RunNextControl();
    }
  });
}

void BeastWebSocket::RunNextWrite() {
  if (writes_.empty()) return;
  std::shared_ptr<Outgoing> op = writes_.front();
  writes_.pop_front();
  writing_ = true;
  stream_.text(true);
  // Capturing op keeps its data alive until the write completes, as net::buffer only refers to it.
  stream_.async_write(net::buffer(op->data),
                      [self = shared_from_this(), op](beast::error_code ec, size_t) {
                        self->writing_ = false;
                        self->Finish(op, ec);
                        self->RunNextWrite();
                      });
}

void BeastWebSocket::RunNextControl() {
  if (controls_.empty()) return;
  std::shared_ptr<Outgoing> op = controls_.front();
  controls_.pop_front();
  controlling_ = true;
  auto done = [self = shared_from_this(), op](beast::error_code ec) {
    self->controlling_ = false;
    self->Finish(op, ec);
    self->RunNextControl();
  };
  if (op->kind == Outgoing::Kind::kPing) {
    stream_.async_ping(websocket::ping_data(op->data.c_str()), std::move(done));
  } else {
    stream_.async_close(op->close, std::move(done));
  }
}

// Sets done on failure as well, so a waiter wakes as soon as the outcome is known and not at its
// timeout.
void BeastWebSocket::Finish(const std::shared_ptr<Outgoing>& op, beast::error_code ec) {
  {
    base::MutexLock lock(mu_);
    op->done = true;
    if (ec) op->error = ec.message();
  }
  cv_.SignalAll();
}

bool BeastWebSocket::WaitFor(const std::shared_ptr<Outgoing>& op, std::chrono::milliseconds timeout) {
  base::MutexLock lock(mu_);
  return cv_.WaitFor(mu_, timeout, [&] { return op->done; });
}

base::Status BeastWebSocket::WriteText(std::string_view data, std::chrono::milliseconds timeout) {
  {
    base::MutexLock lock(mu_);
    if (ended_ || close_sent_) {
      return base::Error("failed to write msg: websocket closed", base::ErrorKind::kClosed);
    }
  }
  auto op = std::make_shared<Outgoing>();
  op->kind = Outgoing::Kind::kText;
  op->data = std::string(data);
  Enqueue(op);
  if (!WaitFor(op, timeout)) {
    // A queued or half-sent message cannot be taken back, so a timed-out write costs the whole
    // connection.
    Drop();
    return base::Error("failed to write msg: context deadline exceeded");
  }
  base::MutexLock lock(mu_);
  if (op->error) return base::Error("failed to write msg: " + *op->error);
  return base::Ok();
}

base::Status BeastWebSocket::Ping(std::chrono::milliseconds timeout) {
  // Fixed before queueing, so time spent behind other control frames counts against the timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto op = std::make_shared<Outgoing>();
  op->kind = Outgoing::Kind::kPing;
  uint64_t number = 0;
  {
    base::MutexLock lock(mu_);
    if (ended_ || close_sent_) {
      return base::Error("failed to ping: websocket closed", base::ErrorKind::kClosed);
    }
    number = ++next_ping_;
  }
  op->data = std::to_string(number);
  Enqueue(op);
  base::MutexLock lock(mu_);
  // A sent ping is not enough to wake up: it takes a pong, the end of the connection or a failed
  // send.
  const bool answered = cv_.WaitUntil(mu_, deadline, [&]() REQUIRES(mu_) {
    return last_pong_ >= number || ended_.has_value() || (op->done && op->error.has_value());
  });
  // Tested first, so a pong that arrived just before the connection ended still counts as success.
  if (last_pong_ >= number) return base::Ok();
  std::string why = !answered ? "failed to wait for pong: context deadline exceeded"
                    : ended_  ? *ended_
                              : *op->error;
  lock.Unlock();
  if (!answered) Drop();
  return base::Error("failed to ping: " + why);
}

void BeastWebSocket::Close(int code, std::string_view reason) {
  {
    base::MutexLock lock(mu_);
    // Only the first caller sends a close frame and waits; later ones return at once, perhaps
    // before the connection has ended.
    if (ended_ || close_sent_) return;
    close_sent_ = true;
  }
  auto op = std::make_shared<Outgoing>();
  op->kind = Outgoing::Kind::kClose;
  // A control frame holds at most 125 bytes, 2 of them the code, which leaves 123 for the reason.
  std::string fitted = websocketutil::FitCloseReason(reason);
  op->close = websocket::close_reason(static_cast<websocket::close_code>(code),
                                      beast::string_view(fitted.data(), fitted.size()));
  Enqueue(op);
  // The background read sees the peer's close frame and ends the connection;
  // a peer that never answers is dropped.
  if (!closed_->WaitFor(kCloseHandshakeTimeout + std::chrono::milliseconds(500))) Drop();
}

// Only posts the work, so the socket may still be open when this returns. Errors are ignored
// because it may already be closed, and in that case MarkEnded keeps the earlier reason.
void BeastWebSocket::Drop() {
  net::post(stream_.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->stream_.next_layer().shutdown(net::socket_base::shutdown_both, ignored);
    self->stream_.next_layer().close(ignored);
    self->MarkEnded("connection dropped");
  });
}

}  // namespace zorv::server
