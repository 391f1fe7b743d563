// The root router's middleware chain and root routes. Every request and
// every WebSocket upgrade passes the chain, also requests for paths that
// match no route.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "httputil/http.h"
#include "logging/logger.h"

namespace zorv::server {

// The origin under which the desktop shell serves the web UI.
inline constexpr std::string_view kShellOrigin = "zorv://localhost";

struct RootRouterOptions {
  // The process logger; each request gets a copy with its request ID.
  logging::Logger logger;
  // The port the server listens on; a request's Host must name it.
  uint16_t port = 0;
  // Origins accepted by CORS, the Origin check and socket upgrades.
  // kShellOrigin is always accepted; list here the --allow-origin values.
  std::vector<std::string> allowed_origins;
  // When not empty, every route under /api requires "Authorization: Bearer
  // <token>" (WebSocket upgrades may carry it as the query parameter token).
  std::string api_token;
};

// kShellOrigin followed by the extra origins, without duplicates.
std::vector<std::string> AllowedOrigins(const std::vector<std::string>& extra);

// Installs the middleware chain on the root router, outermost first: request
// logger, no-cache headers, Recoverer, request ID, access log, CORS, access
// guard (Host, Origin, API token). Then registers the root routes GET
// /health and /debug/pprof/* (always 404). Call before any other route is
// registered; the features mount /api afterwards. Also makes the allowed
// origins the default for websocketutil::Accept.
void SetupRootRouter(httputil::Router& root, const RootRouterOptions& options);

// The single middlewares, for tests and for the chain above.
httputil::Middleware RequestLogger(logging::Logger logger);
httputil::Middleware NoCache();
httputil::Middleware RequestIdentifier();
httputil::Middleware AccessLog();
httputil::Middleware Cors(std::vector<std::string> allowed_origins);
httputil::Middleware AccessGuard(uint16_t port, std::vector<std::string> allowed_origins,
                                 std::string api_token);

// The request URL with the value of every `token` query parameter replaced by
// REDACTED, as the access log writes it.
std::string RedactedTarget(std::string_view target);

}  // namespace zorv::server
