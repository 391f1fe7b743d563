// The HTTP interface every handler codes against. It knows nothing of the
// network library: the server in package `server` adapts its connections to
// these types, and tests can drive handlers with in-memory ones.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "logging/logger.h"

namespace zorv::websocketutil {
class WebSocket;
}

namespace zorv::httputil {

// Header fields with case-insensitive names; a name may repeat.
class Headers {
 public:
  // First value of the field, or "" when absent.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of the field.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct Request {
  std::string method;
  std::string target;     // as received: path and query
  std::string path;       // the path part of target, still percent-encoded
  std::string raw_query;  // after '?', without it
  Headers headers;
  std::string body;
  std::string remote_addr;

  // Ends when the server gives up on the request (shutdown). Handlers that
  // start work outliving the request use contexts of their own.
  base::ContextPtr ctx = base::Context::NewRoot();
  // Set by the middleware chain.
  std::string request_id;
  logging::Logger log;
  // Filled by the router: percent-decoded once, without control characters.
  std::map<std::string, std::string, std::less<>> path_params;

  std::string PathParam(std::string_view name) const;
  // First value of a query parameter, percent-decoded; "" when absent.
  std::string Query(std::string_view name) const;
  std::optional<std::string> QueryValue(std::string_view name) const;
  std::vector<std::string> QueryValues(std::string_view name) const;
  // As Query and QueryValues, for a value that becomes a path, a name or a
  // subject: one that holds a control character fails with the validation
  // error "<name> must not contain control characters".
  base::Result<std::string> NameQuery(std::string_view name) const;
  base::Result<std::vector<std::string>> NameQueryValues(std::string_view name) const;
};

// Settings for accepting a WebSocket upgrade.
struct WebSocketAcceptOptions {
  size_t read_limit = 32768;  // a larger message closes the socket with 1009
};

// Collects the answer. The server sends it when the handler returns, so a
// handler may still change headers until it writes the status.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual Headers& Header() = 0;
  // Only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Writes the status 200 first when no status was written yet.
  virtual void Write(std::string_view data) = 0;
  // Like Write, for a body kept and sent again unchanged: a writer that can
  // send it without copying holds on to it instead.
  virtual void WriteShared(std::shared_ptr<const std::string> data) { Write(*data); }
  // 0 while nothing was written.
  virtual int Status() const = 0;
  virtual size_t BytesWritten() const = 0;

  // Takes over the request's connection as a WebSocket: answers 101, and the
  // handler then owns the socket until it returns. When the request is not a
  // valid upgrade, answers it with an error status and returns the error.
  virtual base::Result<std::shared_ptr<websocketutil::WebSocket>> AcceptWebSocket(
      const Request& request, const WebSocketAcceptOptions& options) = 0;
};

using Handler = std::function<void(ResponseWriter&, Request&)>;
using Middleware = std::function<Handler(Handler)>;

// Routes by method and path pattern. Patterns are literal segments and
// `{name}` segments that match one segment (an empty one only at the end of
// the path); a final `*` matches the rest.
// A literal segment wins over a parameter. A path no route matches answers
// 404 "404 page not found"; a path that exists for other methods answers 405
// with one Allow header per registered method and an empty body. Path
// parameters are names and IDs: one that holds a control character once
// decoded ("%00", "%0A") answers 400 "<name> must not contain control
// characters" in plain text before any handler runs.
class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Middleware wraps every handler registered after it on this router and on
  // its sub-routers. On the root router it also runs for unmatched paths.
  void Use(Middleware middleware);

  void Get(std::string_view pattern, Handler handler);
  void Put(std::string_view pattern, Handler handler);
  void Delete(std::string_view pattern, Handler handler);
  void Handle(std::string_view method, std::string_view pattern, Handler handler);
  // Every method.
  void HandleAny(std::string_view pattern, Handler handler);

  // Registers routes under prefix (which may hold `{name}` segments) through
  // a sub-router handed to build. Returns that sub-router, which stays valid
  // as long as this router.
  Router& Route(std::string_view prefix, const std::function<void(Router&)>& build);

  // Runs the root middleware chain and the matching handler.
  void ServeHTTP(ResponseWriter& w, Request& r);

 private:
  struct Table;
  Router(std::shared_ptr<Table> table, std::string prefix, std::vector<Middleware> middleware);
  Handler Wrap(Handler handler) const;

  std::shared_ptr<Table> table_;
  std::string prefix_;
  std::vector<Middleware> middleware_;
  std::vector<std::unique_ptr<Router>> children_;
  bool is_root_;
};

// Percent-decodes once; '+' stays '+'. A text with an invalid escape is kept
// as it is.
std::string PercentDecode(std::string_view text);

}  // namespace zorv::httputil
