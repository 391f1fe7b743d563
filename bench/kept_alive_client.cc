/*
 * Sends GET requests one after another over a single loopback connection, opened at the first
 * request. An answer that does not allow keep-alive drops the stream, and the next request
 * connects again. A failed connect, write or read ends the program.
 */
#include "kept_alive_client.h"

#include "fail.h"

#include <chrono>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace zorv::bench {

struct KeptAliveClient::Connection {
  boost::asio::io_context io;
  // Empty while there is no connection. It uses io, which is declared first and so destroyed last.
  std::optional<boost::beast::tcp_stream> stream;
  boost::beast::flat_buffer buffer;
};

KeptAliveClient::KeptAliveClient(uint16_t port) : port_(port), connection_(std::make_unique<Connection>()) {}

KeptAliveClient::~KeptAliveClient() = default;

KeptAliveClient::Answer KeptAliveClient::Get(const std::string& target) {
  namespace http = boost::beast::http;
  Connection& c = *connection_;
  boost::beast::error_code ec;
  if (!c.stream) {
    c.stream.emplace(c.io);
    c.stream->expires_after(std::chrono::seconds(30));
    c.stream->connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    if (ec) Die("connect: " + ec.message());
  }
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  c.stream->expires_after(std::chrono::seconds(30));
  http::write(*c.stream, request, ec);
  if (ec) Die("write: " + ec.message());
  http::response_parser<http::string_body> parser;
  // Lifts the parser's default limit, which would fail the read of a large body.
  parser.body_limit(boost::none);
  // The buffer outlives the call, as a read may take in bytes beyond this response.
  http::read(*c.stream, c.buffer, parser, ec);
  if (ec) Die("read: " + ec.message());
  http::response<http::string_body> response = parser.release();
  if (!response.keep_alive()) c.stream.reset();
  return {static_cast<int>(response.result_int()), std::move(response.body()),
          std::string(response["X-Duration"])};
}

}  // namespace zorv::bench
