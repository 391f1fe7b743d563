// The root router's middleware chain and root routes. Every request and
// every WebSocket upgrade passes the chain, also requests for paths that
// match no route.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

// Why a request is refused: its status and plain text.
struct Refusal {
  base::ErrorKind kind;
  std::string text;
};

// The access rules of the local API: the Host names this server (once), a
// present Origin is allowed, and routes under /api carry the API token. They
// judge a request by its head alone, so the server can apply them before it
// reads any body byte.
class AccessRules {
 public:
  AccessRules(uint16_t port, std::vector<std::string> allowed_origins, std::string api_token);

  // More than one Host (400) or a Host that names another server (403).
  std::optional<Refusal> HostRefusal(const httputil::Request& r) const;
  // A foreign Origin (403) or a missing or wrong API token (401).
  std::optional<Refusal> OriginAndTokenRefusal(const httputil::Request& r) const;
  // False when the root router refuses this request from its head: the Host
  // check for every request, preflights included, then the Origin and token
  // checks for all but preflights.
  bool AdmitsHead(const httputil::Request& r) const;

 private:
  uint16_t port_;
  std::vector<std::string> allowed_origins_;
  std::string api_token_;
};

// The rules SetupRootRouter applies for these options.
std::shared_ptr<const AccessRules> RootAccessRules(const RootRouterOptions& options);

// Installs the middleware chain on the root router, outermost first: request
// logger, no-cache headers, Recoverer, request ID, access log, Host guard,
// CORS, access guard (Origin, API token). Then registers the root routes GET
// /health and /debug/pprof/* (always 404). Call before any other route is
// registered; the features mount /api afterwards.
void SetupRootRouter(httputil::Router& root, const RootRouterOptions& options);

// Whether the request announces a body (a Content-Length above 0, or a
// transfer coding) on a path outside /api, where no route reads one. The
// server leaves such a body unread and closes the connection after the
// answer, so that a sender without the API token cannot make it hold bodies.
bool CarriesBodyNoRouteReads(const httputil::Request& head);

// Whether the request is for a root route that answers at once and never
// blocks (GET /health), so that the server may handle it apart from its
// bounded request handlers (HttpServerOptions::handle_at_once).
bool AnsweredAtOnce(const httputil::Request& head);

// The single middlewares, for tests and for the chain above.
httputil::Middleware RequestLogger(logging::Logger logger);
httputil::Middleware NoCache();
httputil::Middleware RequestIdentifier();
httputil::Middleware AccessLog();
httputil::Middleware Cors(std::vector<std::string> allowed_origins);
httputil::Middleware HostGuard(std::shared_ptr<const AccessRules> rules);
httputil::Middleware AccessGuard(std::shared_ptr<const AccessRules> rules);

// The request URL with the value of every `token` query parameter replaced by
// REDACTED, as the access log writes it. Every spelling of the name counts:
// percent-encoded, in any case, with the '=' itself encoded.
std::string RedactedTarget(std::string_view target);

}  // namespace zorv::server
