// A small blocking HTTP/1.1 client for tests, one connection per request.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "httputil/http.h"

namespace zorv::testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 0;
  httputil::Headers headers;  // in the order received
  std::string body;

  // First value of the header (case-insensitive name), "" when absent.
  std::string Header(std::string_view name) const { return headers.Get(name); }
  std::vector<std::string> HeaderValues(std::string_view name) const {
    return headers.Values(name);
  }
  bool HasHeader(std::string_view name) const { return headers.Has(name); }
};

// Sends one request to 127.0.0.1:port. Host defaults to "127.0.0.1:<port>"
// unless headers hold one; an empty Host value in headers sends no Host.
base::Result<HttpResponse> HttpRequest(uint16_t port, std::string_view method,
                                       std::string_view target, std::string_view body = {},
                                       const HeaderList& headers = {},
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The same bound to one port and default headers (e.g. Authorization).
class HttpClient {
 public:
  explicit HttpClient(uint16_t port, HeaderList default_headers = {})
      : port_(port), default_headers_(std::move(default_headers)) {}

  base::Result<HttpResponse> Request(std::string_view method, std::string_view target,
                                     std::string_view body = {},
                                     const HeaderList& headers = {}) const;
  base::Result<HttpResponse> Get(std::string_view target, const HeaderList& headers = {}) const {
    return Request("GET", target, {}, headers);
  }

  uint16_t port() const { return port_; }

 private:
  uint16_t port_;
  HeaderList default_headers_;
};

}  // namespace zorv::testsupport
