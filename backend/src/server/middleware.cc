/*
 * Builds the chain of wrappers that a request passes before it reaches a route, and registers the
 * root routes. A middleware here is a function that takes the next handler and returns a new one,
 * so work placed before next(w, r) runs on the way in and work after it on the way out. A wrapper
 * that returns without calling next ends the request, as the guards do on a refusal and CORS does
 * on a preflight. AccessRules holds the Host, Origin and token checks apart from the chain, so
 * that the server can apply the same rules to a bare request head.
 */
#include "server/middleware.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <utility>

#include "base/ascii.h"
#include "httputil/recoverer.h"
#include "httputil/respond.h"
#include "server/request_id.h"

namespace zorv::server {
namespace {

constexpr std::string_view kHealthPath = "/health";
constexpr std::string_view kAllowedMethods[] = {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
constexpr std::string_view kAllowedHeaders[] = {"Accept", "Authorization", "Content-Type",
                                                "X-CSRF-Token", "Origin"};

bool OriginListed(std::string_view origin, const std::vector<std::string>& allowed) {
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& entry) { return base::EqualsIgnoreCase(entry, origin); });
}

bool MethodAllowed(std::string_view method) {
  return std::any_of(std::begin(kAllowedMethods), std::end(kAllowedMethods),
                     [&](std::string_view allowed) { return base::EqualsIgnoreCase(allowed, method); });
}

// Every name of a comma-separated Access-Control-Request-Headers value is
// allowed.
bool HeadersAllowed(std::string_view requested) {
  // An empty value skips the loop and counts as allowed. For "Accept, Origin" the first round cuts
  // at index 6 and checks "Accept", the second trims " Origin" and finds no comma, which empties
  // requested and ends the loop.
  while (!requested.empty()) {
    const size_t comma = requested.find(',');
    std::string_view name = base::TrimSpace(requested.substr(0, comma));
    requested = comma == std::string_view::npos ? std::string_view() : requested.substr(comma + 1);
    // Stray commas, as in "Accept,,Origin", yield empty names, which are passed over rather than
    // refused.
    if (name.empty()) continue;
    const bool known = std::any_of(std::begin(kAllowedHeaders), std::end(kAllowedHeaders),
                                   [&](std::string_view allowed) { return base::EqualsIgnoreCase(allowed, name); });
    if (!known) return false;
  }
  return true;
}

// The slash is part of the prefix, so "/api/x" matches but "/apix" does not.
bool IsApiPath(std::string_view path) {
  return path == "/api" || path.substr(0, 5) == "/api/";
}

// Differences are gathered over the full length instead of stopping at the first one, so the time
// taken does not tell how many leading characters match. Only a difference in length returns
// early.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string BearerToken(const httputil::Request& r) {
  const std::string header = r.headers.Get("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  // The scheme with its space is 7 characters, so a header of 7 or fewer has no token. The scheme
  // matches in any case; "Bearer  abc" gives "abc" after the trim.
  if (header.size() <= kScheme.size() || !base::EqualsIgnoreCase(header.substr(0, kScheme.size()), kScheme)) {
    return {};
  }
  return std::string(base::TrimSpace(std::string_view(header).substr(kScheme.size())));
}

bool IsUpgrade(const httputil::Request& r) {
  return base::EqualsIgnoreCase(base::TrimSpace(r.headers.Get("Upgrade")), "websocket");
}

// The port is part of the comparison: with port 8080, "localhost:8080" passes, while "localhost"
// alone, an empty Host or another port does not.
bool HostAllowed(std::string_view host, uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || base::EqualsIgnoreCase(host, "localhost" + suffix);
}

// Must stay the same condition as the preflight branch in Cors, because AdmitsHead uses it to
// predict which requests that branch answers.
bool IsPreflight(const httputil::Request& r) {
  return r.method == "OPTIONS" && r.headers.Has("Access-Control-Request-Method");
}

// The name of a query parameter as a lenient reader could take it: decoded,
// spaces trimmed, in lower case. A pair without '=' is decoded whole, so that
// "token%3Dvalue" names the token too.
std::string QueryParamName(std::string_view pair) {
  const size_t eq = pair.find('=');
  // The pair is cut at a raw '=' before decoding and at a decoded one after it. "token%3Dabc" has
  // no raw '=', decodes to "token=abc" and is then cut to "token".
  std::string decoded = httputil::PercentDecode(pair.substr(0, eq));
  std::replace(decoded.begin(), decoded.end(), '+', ' ');
  decoded = decoded.substr(0, decoded.find('='));
  return base::AsciiToLower(base::TrimSpace(decoded));
}

bool NamesToken(std::string_view pair) { return QueryParamName(pair) == "token"; }

std::string RedactedPair(std::string_view pair) {
  const size_t eq = pair.find('=');
  // Without a raw '=' the value may be encoded together with the name, so the whole pair is
  // replaced. Otherwise the name keeps its spelling: "Token=abc" becomes "Token=REDACTED".
  if (eq == std::string_view::npos) return "token=REDACTED";
  return std::string(pair.substr(0, eq + 1)) + "REDACTED";
}

}  // namespace

std::vector<std::string> AllowedOrigins(const std::vector<std::string>& extra) {
  std::vector<std::string> origins = {std::string(kShellOrigin)};
  for (const std::string& origin : extra) {
    // Duplicates are found without regard to case and the first spelling stays. Dropping empty
    // entries also keeps an empty Origin header from matching the list.
    if (!origin.empty() && !OriginListed(origin, origins)) origins.push_back(origin);
  }
  return origins;
}

std::string RedactedTarget(std::string_view target) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return std::string(target);
  std::string result(target.substr(0, question + 1));
  std::string_view query = target.substr(question + 1);
  bool first = true;
  while (true) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!first) result += '&';
    first = false;
    result += NamesToken(pair) ? RedactedPair(pair) : std::string(pair);
    // The exit comes after the pair is written, so an empty last pair survives: "/x?token=s&"
    // becomes "/x?token=REDACTED&".
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return result;
}

httputil::Middleware RequestLogger(logging::Logger logger) {
  return [logger = std::move(logger)](httputil::Handler next) -> httputil::Handler {
    return [logger, next = std::move(next)](httputil::ResponseWriter& w, httputil::Request& r) {
      // RequestIdentifier derives its logger from r.log, so this must run outside it.
      r.log = logger;
      next(w, r);
    };
  };
}

httputil::Middleware NoCache() {
  return [](httputil::Handler next) -> httputil::Handler {
    return [next = std::move(next)](httputil::ResponseWriter& w, httputil::Request& r) {
      for (std::string_view name : {"ETag", "If-Modified-Since", "If-Match", "If-None-Match",
                                    "If-Range", "If-Unmodified-Since"}) {
        // With the conditional headers gone, an inner handler cannot answer that the client's copy
        // is still current.
        r.headers.Del(name);
      }
      httputil::Headers& h = w.Header();
      h.Set("Cache-Control", "no-cache, no-store, no-transform, must-revalidate, private, max-age=0");
      h.Set("Pragma", "no-cache");
      h.Set("X-Accel-Expires", "0");
      h.Set("Expires", "Thu, 01 Jan 1970 00:00:00 GMT");
      next(w, r);
    };
  };
}

httputil::Middleware RequestIdentifier() {
  return [](httputil::Handler next) -> httputil::Handler {
    return [next = std::move(next)](httputil::ResponseWriter& w, httputil::Request& r) {
      r.request_id = NewRequestId();
      // The ID is set on the request, its logger and the response before next runs, so answers
      // from the inner guards carry it too.
      r.log = r.log.With("zorv_request_id", r.request_id);
      w.Header().Set("X-Request-Id", r.request_id);
      next(w, r);
    };
  };
}

httputil::Middleware AccessLog() {
  return [](httputil::Handler next) -> httputil::Handler {
    return [next = std::move(next)](httputil::ResponseWriter& w, httputil::Request& r) {
      const auto start = std::chrono::steady_clock::now();
      next(w, r);
      // The level is checked first, so that no URL is redacted and no fields are built for a line
      // that would be dropped.
      if (!r.log.Enabled(logging::Level::kDebug)) return;
      const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
      // The target is logged redacted because a WebSocket upgrade may carry the API token in its
      // query. 1500 microseconds are logged as 1.5.
      r.log.Debug("", {{"method", r.method},
                       {"url", RedactedTarget(r.target)},
                       {"status", w.Status()},
                       {"size", w.BytesWritten()},
                       {"durationMs", static_cast<double>(micros) / 1000.0}});
    };
  };
}

httputil::Middleware Cors(std::vector<std::string> allowed_origins) {
  return [allowed_origins = std::move(allowed_origins)](httputil::Handler next) -> httputil::Handler {
    return [allowed_origins, next = std::move(next)](httputil::ResponseWriter& w, httputil::Request& r) {
      const std::string origin = r.headers.Get("Origin");
      const bool origin_allowed = !origin.empty() && OriginListed(origin, allowed_origins);
      httputil::Headers& h = w.Header();
      // A preflight ends here with status 200 whether or not it is allowed; the browser reads a
      // refusal from the missing Access-Control headers. An OPTIONS request without the
      // Access-Control-Request-Method header goes on to the next handler.
      if (r.method == "OPTIONS" && r.headers.Has("Access-Control-Request-Method")) {
        // Vary is added before the decision, so that a cache also keeps refused answers apart by
        // origin.
        h.Add("Vary", "Origin");
        h.Add("Vary", "Access-Control-Request-Method");
        h.Add("Vary", "Access-Control-Request-Headers");
        const std::string method = base::AsciiToUpper(r.headers.Get("Access-Control-Request-Method"));
        const std::string requested_headers = r.headers.Get("Access-Control-Request-Headers");
        if (origin_allowed && MethodAllowed(method) && HeadersAllowed(requested_headers)) {
          // The origin is echoed because browsers reject the wildcard "*" for requests with
          // credentials.
          h.Set("Access-Control-Allow-Origin", origin);
          h.Set("Access-Control-Allow-Methods", method);
          if (!requested_headers.empty()) h.Set("Access-Control-Allow-Headers", requested_headers);
          h.Set("Access-Control-Allow-Credentials", "true");
          h.Set("Access-Control-Max-Age", "300");
        }
        w.WriteHeader(200);
        return;
      }
      h.Add("Vary", "Origin");
      // A foreign origin or an unlisted method such as HEAD only loses the CORS headers here; the
      // request still goes on, and AccessGuard decides on the origin.
      if (origin_allowed && MethodAllowed(r.method)) {
        h.Set("Access-Control-Allow-Origin", origin);
        h.Set("Access-Control-Allow-Credentials", "true");
        h.Set("Access-Control-Expose-Headers", "Link, X-Duration");
      }
      next(w, r);
    };
  };
}

AccessRules::AccessRules(uint16_t port, std::vector<std::string> allowed_origins,
                         std::string api_token)
    : port_(port), allowed_origins_(std::move(allowed_origins)), api_token_(std::move(api_token)) {}

std::optional<Refusal> AccessRules::HostRefusal(const httputil::Request& r) const {
  const std::vector<std::string> hosts = r.headers.Values("Host");
  // The count is checked first, since the code below judges the first value alone.
  if (hosts.size() > 1) return Refusal{base::ErrorKind::kInvalidArgument, "request has more than one Host header"};
  // A missing Host is treated as an empty one, which HostAllowed refuses.
  const std::string host = hosts.empty() ? "" : hosts.front();
  if (!HostAllowed(host, port_)) {
    return Refusal{base::ErrorKind::kPermissionDenied, "request Host " + base::Quote(host) + " is not allowed"};
  }
  return std::nullopt;
}

std::optional<Refusal> AccessRules::OriginAndTokenRefusal(const httputil::Request& r) const {
  const std::string origin = r.headers.Get("Origin");
  // An absent Origin passes, as clients other than browsers often send none. A present but empty
  // one is looked up like any other value.
  if (r.headers.Has("Origin") && !OriginListed(origin, allowed_origins_)) {
    return Refusal{base::ErrorKind::kPermissionDenied, "request Origin " + base::Quote(origin) + " is not authorized for Host " +
                            base::Quote(r.headers.Get("Host"))};
  }
  // An empty api_token_ switches the token check off.
  if (!api_token_.empty() && IsApiPath(r.path)) {
    std::string presented = BearerToken(r);
    // The query token counts only for an upgrade without a bearer token; a wrong bearer token is
    // not replaced by it.
    if (presented.empty() && IsUpgrade(r)) presented = r.Query("token");
    if (!ConstantTimeEquals(presented, api_token_)) return Refusal{base::ErrorKind::kUnauthenticated, "unauthorized"};
  }
  return std::nullopt;
}

bool AccessRules::AdmitsHead(const httputil::Request& r) const {
  // The order follows the chain: Host guard, CORS, access guard. A change to the order in
  // SetupRootRouter needs the same change here.
  if (HostRefusal(r)) return false;
  // A preflight is answered by CORS before the Origin and token checks.
  return IsPreflight(r) || !OriginAndTokenRefusal(r);
}

namespace {

// Turns a check into a middleware: a Refusal is sent as the answer and stops the chain, nullopt
// lets the request through. The check is copied into the handler, and with it the shared pointer
// that keeps the rules alive.
httputil::Middleware Guard(
    std::function<std::optional<Refusal>(const httputil::Request&)> check) {
  return [check = std::move(check)](httputil::Handler next) -> httputil::Handler {
    return [check, next = std::move(next)](httputil::ResponseWriter& w, httputil::Request& r) {
      if (auto refusal = check(r)) {
        httputil::SendPlainError(w, refusal->text, refusal->kind);
        return;
      }
      next(w, r);
    };
  };
}

}  // namespace

httputil::Middleware HostGuard(std::shared_ptr<const AccessRules> rules) {
  return Guard([rules](const httputil::Request& r) { return rules->HostRefusal(r); });
}

httputil::Middleware AccessGuard(std::shared_ptr<const AccessRules> rules) {
  return Guard([rules](const httputil::Request& r) { return rules->OriginAndTokenRefusal(r); });
}

std::shared_ptr<const AccessRules> RootAccessRules(const RootRouterOptions& options) {
  // Running AllowedOrigins on a list that already went through it changes nothing, so callers may
  // pass either form.
  return std::make_shared<const AccessRules>(options.port, AllowedOrigins(options.allowed_origins),
                                             options.api_token);
}

bool CarriesBodyNoRouteReads(const httputil::Request& head) {
  if (IsApiPath(head.path)) return false;
  const std::string length = head.headers.Get("Content-Length");
  return head.headers.Has("Transfer-Encoding") ||
         base::TrimSpace(length).find_first_not_of('0') != std::string_view::npos;
}

bool AnsweredAtOnce(const httputil::Request& head) { return head.method == "GET" && head.path == kHealthPath; }

void SetupRootRouter(httputil::Router& root, const RootRouterOptions& options) {
  const std::vector<std::string> origins = AllowedOrigins(options.allowed_origins);
  root.Use(RequestLogger(options.logger));
  root.Use(NoCache());
  root.Use(httputil::Recoverer);
  root.Use(RequestIdentifier());
  root.Use(AccessLog());
  // The guards share one rules object, and its origins come from the same options as those given
  // to Cors, so both agree on which origins are allowed.
  const auto rules = RootAccessRules(options);
  root.Use(HostGuard(rules));
  root.Use(Cors(origins));
  root.Use(AccessGuard(rules));

  // Registered behind the chain, so a health check must still name an allowed Host.
  root.Get(kHealthPath, [](httputil::ResponseWriter& w, httputil::Request&) { w.Write("OK"); });
  // No profiler runs in this process; the profiling paths answer 404.
  root.HandleAny("/debug/pprof/*", [](httputil::ResponseWriter& w, httputil::Request&) {
    httputil::SendPlainError(w, "404 page not found", base::ErrorKind::kNotFound);
  });
}

}  // namespace zorv::server
