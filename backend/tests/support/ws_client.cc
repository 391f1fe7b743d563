#include "support/ws_client.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "base/ascii.h"

namespace zorv::testsupport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct WsClient::Impl {
  net::io_context io;
  net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::thread io_thread;

  std::mutex mu;
  std::condition_variable cv;
  std::deque<WsEvent> events;
  std::optional<WsEvent> final_event;
  bool reading = false;  // io thread only
  int pings = 0;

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
        std::lock_guard lock(mu);
        if (!final_event) final_event = event;
        cv.notify_all();
        return;
      }
      event.kind = ws.got_text() ? WsEvent::Kind::kText : WsEvent::Kind::kBinary;
      event.data = beast::buffers_to_string(buffer.data());
      buffer.consume(bytes);
      {
        std::lock_guard lock(mu);
        events.push_back(std::move(event));
      }
      cv.notify_all();
      ReadNext();
    });
  }

  // Runs op on the I/O thread and waits for its completion (false on error
  // or time-out).
  template <typename Op>
  bool RunAndWait(Op op, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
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
    if (base::EqualsIgnoreCase(name, "Host")) {
      host = value;
    } else {
      extra.emplace_back(name, value);
    }
  }
  impl->ws.set_option(websocket::stream_base::decorator([extra](websocket::request_type& req) {
    for (const auto& [name, value] : extra) req.insert(name, value);
  }));
  Impl* raw = impl.get();
  impl->ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::ping) return;
    std::lock_guard lock(raw->mu);
    ++raw->pings;
  });
  websocket::response_type response;
  impl->ws.handshake(response, host, std::string(target), ec);
  result.status = static_cast<int>(response.result_int());
  result.body = response.body();
  if (ec) {
    result.error = "handshake: " + ec.message();
    return result;
  }
  lowest.expires_never();
  impl->io_thread = std::thread([raw] { raw->io.run(); });
  if (options.answer_pings) impl->StartReading();
  result.client = std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
  return result;
}

WsEvent WsClient::Read(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  s.StartReading();
  std::unique_lock lock(s.mu);
  s.cv.wait_for(lock, timeout, [&] { return !s.events.empty() || s.final_event.has_value(); });
  if (!s.events.empty()) {
    WsEvent event = std::move(s.events.front());
    s.events.pop_front();
    return event;
  }
  if (s.final_event) return *s.final_event;
  return WsEvent{};
}

WsEvent WsClient::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return WsEvent{};
    WsEvent event = Read(left);
    if (event.kind != WsEvent::Kind::kText && event.kind != WsEvent::Kind::kBinary) return event;
  }
}

bool WsClient::SendText(std::string_view data) {
  auto text = std::make_shared<std::string>(data);
  Impl& s = *impl_;
  return s.RunAndWait([&s, text](std::shared_ptr<std::promise<bool>> done) {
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
        std::lock_guard lock(s.mu);
        s.final_event = event;
        s.cv.notify_all();
      }
      done->set_value(!ec);
    });
  });
}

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
  std::lock_guard lock(impl_->mu);
  return impl_->pings;
}

}  // namespace zorv::testsupport
