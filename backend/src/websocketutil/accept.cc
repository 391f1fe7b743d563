/*
 * Decides whether a WebSocket upgrade may go ahead, judging by its Origin header, and then hands
 * it to the response writer. The shorter Accept overloads only supply the origin list and end in
 * the first one, so the check runs before each upgrade.
 */
#include "websocketutil/accept.h"

#include <algorithm>
#include <cctype>

#include "base/ascii.h"
#include "httputil/respond.h"

namespace zorv::websocketutil {
namespace {

// The host (with port) of an origin such as "http://localhost:5173".
std::string OriginHost(std::string_view origin) {
  const size_t scheme_end = origin.find("://");
  // An origin without "://", such as "null", gives an empty host.
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = origin.substr(scheme_end + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace

bool OriginAllowed(const httputil::Request& r, const std::vector<std::string>& allowed_origins) {
  if (!r.headers.Has("Origin")) return true;
  const std::string origin = base::AsciiToLower(r.headers.Get("Origin"));
  if (!OriginHost(origin).empty() && OriginHost(origin) == base::AsciiToLower(r.headers.Get("Host"))) return true;
  // List entries are compared as whole origins, scheme included, and ignoring ASCII case.
  return std::any_of(allowed_origins.begin(), allowed_origins.end(),
                     [&](const std::string& allowed) { return base::AsciiToLower(allowed) == origin; });
}

base::Result<std::shared_ptr<WebSocket>> Accept(httputil::ResponseWriter& w,
                                                const httputil::Request& r,
                                                const std::vector<std::string>& allowed_origins) {
  if (!OriginAllowed(r, allowed_origins)) {
    const std::string text = "request Origin " + base::Quote(r.headers.Get("Origin")) +
                             " is not authorized for Host " + base::Quote(r.headers.Get("Host"));
    // The refusal is sent here, so callers must not answer again when they get the error.
    httputil::SendPlainError(w, text, base::ErrorKind::kPermissionDenied);
    return base::Error(text, base::ErrorKind::kPermissionDenied);
  }
  return w.AcceptWebSocket(r, httputil::WebSocketAcceptOptions{});
}

base::Result<std::shared_ptr<WebSocket>> Accept(httputil::ResponseWriter& w, const httputil::Request& r,
                                                const SocketSetup& setup) {
  return Accept(w, r, setup.allowed_origins);
}

base::Result<std::shared_ptr<WebSocket>> Accept(httputil::ResponseWriter& w,
                                                const httputil::Request& r) {
  return Accept(w, r, std::vector<std::string>{});
}

}  // namespace zorv::websocketutil
