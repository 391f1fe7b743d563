/*
 * A WebSocket client with blocking calls over Boost.Beast. Connect does the handshake on the
 * caller's thread and then starts the I/O thread; from there on, work on the stream is posted to
 * that thread, as a Beast stream must not be used from two threads at once. A read loop fills the
 * channel that Read takes messages from, and final_event keeps how the connection ended. Sends and
 * closes wait on a promise for their outcome.
 */
#include "support/ws_client.h"

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "base/ascii.h"
#include "base/channel.h"
#include "base/mutex.h"

namespace zorv::testsupport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct WsClient::Impl {
  net::io_context io;
  // Keeps io.run() from returning while nothing is pending, as before the first Read. The
  // destructor resets it so that the thread can end.
  net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::thread io_thread;

  // Far more than a test leaves unread; the I/O thread never waits on it.
  static constexpr size_t kMaxUnreadEvents = 100000;
  // Messages in arrival order; closed once the connection has ended.
  base::Channel<WsEvent> events{kMaxUnreadEvents};
  base::Mutex mu;
  std::optional<WsEvent> final_event GUARDED_BY(mu);
  bool reading = false;  // io thread only
  std::atomic<int> pings = 0;

  // Set before the channel closes, so a reader that finds it closed sees
  // the event.
  void End(WsEvent event, bool replace) {
    {
      base::MutexLock lock(mu);
      // The first ending wins, unless replace is set, as it is for a close handshake this client
      // completed itself.
      if (replace || !final_event) final_event = std::move(event);
    }
    events.Close();
  }

  // Can be called before every read: the first call starts the loop and later ones do nothing, as
  // Beast allows only one pending read on a stream.
  void StartReading() {
    net::post(io, [this] {
      if (reading) return;
      reading = true;
      ReadNext();
    });
  }

  void ReadNext() {
    ws.async_read(buffer, [this](beast::error_code ec, size_t bytes) {
      WsEvent event;
      if (ec) {
        if (ec == websocket::error::closed) {
          event.kind = WsEvent::Kind::kClosed;
          event.close_code = ws.reason().code;
          event.close_reason = std::string(ws.reason().reason.data(), ws.reason().reason.size());
        } else {
          event.kind = WsEvent::Kind::kError;
          event.data = ec.message();
        }
        End(std::move(event), /*replace=*/false);
        return;
      }
      event.kind = ws.got_text() ? WsEvent::Kind::kText : WsEvent::Kind::kBinary;
      event.data = beast::buffers_to_string(buffer.data());
      // async_read appends to the buffer, so without this the next message would come with this
      // one in front.
      buffer.consume(bytes);
      // A full channel ends the events with an error instead of blocking the I/O thread. A message
      // that arrives after the channel has closed is dropped.
      if (!events.closed() && !events.TrySend(std::move(event))) {
        WsEvent overflow;
        overflow.kind = WsEvent::Kind::kError;
        overflow.data = "more than " + std::to_string(kMaxUnreadEvents) + " events unread";
        End(std::move(overflow), /*replace=*/false);
        return;
      }
      ReadNext();
    });
  }

  // Runs op on the I/O thread and waits for its completion (false on error
  // or time-out).
  template <typename Op>
  bool RunAndWait(Op op, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // Shared with the operation, so that one completing after the caller timed out still has a
    // promise to set.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    net::post(io, [op = std::move(op), done]() mutable { op(done); });
    if (result.wait_for(timeout) != std::future_status::ready) return false;
    return result.get();
  }
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WsClient::~WsClient() {
  Impl& s = *impl_;
  // Closing the socket makes pending operations complete with an error. With the work guard gone
  // as well, run() returns, and the join keeps the Impl alive until then.
  net::post(s.io, [&s] {
    beast::error_code ignored;
    beast::get_lowest_layer(s.ws).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(s.ws).close();
  });
  s.work.reset();
  s.io_thread.join();
}

WsConnectResult WsClient::Connect(uint16_t port, std::string_view target, WsConnectOptions options) {
  WsConnectResult result;
  auto impl = std::make_unique<Impl>();
  auto& lowest = beast::get_lowest_layer(impl->ws);
  lowest.expires_after(options.timeout);
  beast::error_code ec;
  lowest.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) {
    result.error = "connect: " + ec.message();
    return result;
  }
  std::string host = "127.0.0.1:" + std::to_string(port);
  HeaderList extra;
  for (const auto& [name, value] : options.headers) {
    // Host goes to the handshake as an argument. Left in the extra list it would be sent twice,
    // since insert adds a field and does not replace one.
    if (base::EqualsIgnoreCase(name, "Host")) {
      host = value;
    } else {
      extra.emplace_back(name, value);
    }
  }
  impl->ws.set_option(websocket::stream_base::decorator([extra](websocket::request_type& req) {
    for (const auto& [name, value] : extra) req.insert(name, value);
  }));
  // Stays valid when impl moves into the client below, as the Impl itself does not move.
  Impl* raw = impl.get();
  impl->ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::ping) ++raw->pings;
  });
  websocket::response_type response;
  impl->ws.handshake(response, host, std::string(target), ec);
  // Taken before the error check, so that a test can look at the status and body of a refused
  // upgrade.
  result.status = static_cast<int>(response.result_int());
  result.body = response.body();
  if (ec) {
    result.error = "handshake: " + ec.message();
    return result;
  }
  // Otherwise the deadline set for connecting would still apply to later reads and writes.
  lowest.expires_never();
  impl->io_thread = std::thread([raw] { raw->io.run(); });
  // Beast answers pings as part of reading, so without this they wait until the test's first Read.
  if (options.answer_pings) impl->StartReading();
  result.client = std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
  return result;
}

WsEvent WsClient::Read(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  s.StartReading();
  std::optional<WsEvent> event = s.events.ReceiveUntil(std::chrono::steady_clock::now() + timeout);
  if (event) return std::move(*event);
  base::MutexLock lock(s.mu);
  // Copied, not taken, so every later Read gets the same ending. When it is not set, the time ran
  // out and the caller gets a default event.
  if (s.final_event) return *s.final_event;
  return WsEvent{};
}

WsEvent WsClient::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return WsEvent{};
    // Messages are thrown away, and each Read gets only the time left, so a peer that keeps
    // sending cannot extend the wait.
    WsEvent event = Read(left);
    if (event.kind != WsEvent::Kind::kText && event.kind != WsEvent::Kind::kBinary) return event;
  }
}

bool WsClient::SendText(std::string_view data) {
  // The write may still be running when the caller times out and frees its data, so the completion
  // handler holds a copy of its own.
  auto text = std::make_shared<std::string>(data);
  Impl& s = *impl_;
  return s.RunAndWait([&s, text](std::shared_ptr<std::promise<bool>> done) {
    // The message type stays set on the stream for later writes, so each send sets its own.
    s.ws.text(true);
    s.ws.async_write(net::buffer(*text), [text, done](beast::error_code ec, size_t) {
      done->set_value(!ec);
    });
  });
}

bool WsClient::SendBinary(std::string_view data) {
  auto bytes = std::make_shared<std::string>(data);
  Impl& s = *impl_;
  return s.RunAndWait([&s, bytes](std::shared_ptr<std::promise<bool>> done) {
    s.ws.binary(true);
    s.ws.async_write(net::buffer(*bytes), [bytes, done](beast::error_code ec, size_t) {
      done->set_value(!ec);
    });
  });
}

bool WsClient::Close(int code, std::string_view reason) {
  Impl& s = *impl_;
  // A close frame has room for 123 bytes of reason, after the two of the code.
  websocket::close_reason why(static_cast<websocket::close_code>(code),
                              beast::string_view(reason.data(), reason.size()));
  return s.RunAndWait([&s, why](std::shared_ptr<std::promise<bool>> done) {
    s.ws.async_close(why, [&s, done](beast::error_code ec) {
      if (!ec) {
        // Our own close handshake is complete: report the peer's answer,
        // whatever the pending read saw.
        WsEvent event;
        event.kind = WsEvent::Kind::kClosed;
        event.close_code = s.ws.reason().code;
        event.close_reason = std::string(s.ws.reason().reason.data(), s.ws.reason().reason.size());
        // Stored before the promise is set, so that a reader coming after Close returns finds this
        // event.
        s.End(std::move(event), /*replace=*/true);
      }
      done->set_value(!ec);
    });
  });
}

// Ends the TCP connection without a WebSocket close frame, so the peer sees it break off. A
// pending read then ends with an error event.
void WsClient::Drop() {
  Impl& s = *impl_;
  s.RunAndWait([&s](std::shared_ptr<std::promise<bool>> done) {
    beast::error_code ignored;
    beast::get_lowest_layer(s.ws).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(s.ws).close();
    done->set_value(true);
  });
}

int WsClient::PingsReceived() const {
  return impl_->pings.load();
}

}  // namespace zorv::testsupport
