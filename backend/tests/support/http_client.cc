/*
 * Performs one blocking HTTP exchange over a new loopback connection and copies the answer into an
 * HttpResponse. HttpRequest does the work and reports a failed connect, write or read as an error
 * that names the step; HttpClient::Request only puts its default headers in front and fills in its
 * port.
 */
#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/ascii.h"

namespace zorv::testsupport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

base::Result<HttpResponse> HttpRequest(uint16_t port, std::string_view method,
                                       std::string_view target, std::string_view body,
                                       const HeaderList& headers, std::chrono::milliseconds timeout) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(timeout);
  beast::error_code ec;
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return base::Error("connect: " + ec.message());

  http::request<http::string_body> req;
  req.method_string(std::string(method));
  req.target(std::string(target));
  req.version(11);
  bool host_given = false;
  for (const auto& [name, value] : headers) {
    if (base::EqualsIgnoreCase(name, "Host")) {
      host_given = true;
      // host_given is already true here, so the default below is left out too and the request goes
      // without Host.
      if (value.empty()) continue;
    }
    // insert keeps earlier fields of the same name, so a header listed twice is sent twice.
    req.insert(name, value);
  }
  if (!host_given) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // set replaces a Connection header from the caller.
  req.set(http::field::connection, "close");
  req.body() = std::string(body);
  // prepare_payload adds the Content-Length. An empty POST thus announces a length of 0, while an
  // empty GET announces none.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") req.prepare_payload();

  http::write(stream, req, ec);
  if (ec) return base::Error("write: " + ec.message());
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // 256 shifted left by 20 is 268435456 bytes (256 MiB); a longer body makes the read fail.
  parser.body_limit(256u << 20);
  // The answer to a HEAD may state a length but carries no body; without this the parser would
  // wait for one.
  if (method == "HEAD") parser.skip(true);
  http::read(stream, buffer, parser, ec);
  if (ec) return base::Error("read: " + ec.message());
  const auto& res = parser.get();
  HttpResponse response;
  response.status = static_cast<int>(res.result_int());
  for (const auto& field : res) {
    response.headers.Add(std::string(field.name_string()), std::string(field.value()));
  }
  response.body = res.body();
  // The response is already copied, so an error from the shutdown is ignored.
  stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
  return response;
}

base::Result<HttpResponse> HttpClient::Request(std::string_view method, std::string_view target,
                                               std::string_view body,
                                               const HeaderList& headers) const {
  HeaderList all = default_headers_;
  // Both lists are kept: a name in the defaults and in `headers` goes out twice, the default
  // first.
  all.insert(all.end(), headers.begin(), headers.end());
  return HttpRequest(port_, method, target, body, all);
}

}  // namespace zorv::testsupport
