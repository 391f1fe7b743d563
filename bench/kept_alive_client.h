// GET requests over one HTTP/1.1 connection that stays open between them
// (opened again should the backend close it), as a browser sends them.
#ifndef ZORV_BENCH_KEPT_ALIVE_CLIENT_H_
#define ZORV_BENCH_KEPT_ALIVE_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace zorv::bench {

class KeptAliveClient {
 public:
  struct Answer {
    int status = 0;
    std::string body;
    std::string duration;  // the X-Duration header
  };

  explicit KeptAliveClient(uint16_t port) : port_(port) {}

  // Ends the program when the backend cannot be reached.
  Answer Get(const std::string& target) {
    namespace http = boost::beast::http;
    boost::beast::error_code ec;
    if (!stream_) {
      stream_.emplace(io_);
      stream_->expires_after(std::chrono::seconds(30));
      stream_->connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
      if (ec) Fail("connect: " + ec.message());
    }
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    stream_->expires_after(std::chrono::seconds(30));
    http::write(*stream_, request, ec);
    if (ec) Fail("write: " + ec.message());
    http::response<http::string_body> response;
    http::read(*stream_, buffer_, response, ec);
    if (ec) Fail("read: " + ec.message());
    if (!response.keep_alive()) stream_.reset();
    return {static_cast<int>(response.result_int()), std::move(response.body()),
            std::string(response["X-Duration"])};
  }

 private:
  [[noreturn]] static void Fail(const std::string& text) {
    std::fprintf(stderr, "kept-alive client: %s\n", text.c_str());
    std::exit(1);
  }

  const uint16_t port_;
  boost::asio::io_context io_;
  std::optional<boost::beast::tcp_stream> stream_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace zorv::bench

#endif  // ZORV_BENCH_KEPT_ALIVE_CLIENT_H_
