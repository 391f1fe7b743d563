/*
 * Binds routes to two routers: paths under kConnectionPath go to a sub-router whose middleware
 * checks the ID first, the others to the root. Add wraps the handler in the name guard before it
 * picks the router, so both kinds of route get it.
 */
#include "feature/routes.h"

#include <string>

#include "feature/connection_id.h"
#include "feature/subject_names.h"
#include "httputil/respond.h"

namespace zorv::feature {
namespace {

// Registers pattern on router; a pattern ending in "/" also answers without
// the slash.
void Register(httputil::Router& router, std::string_view method, std::string_view pattern,
              const httputil::Handler& handler) {
  // A lone "/" is registered as it is: without its slash the pattern would be empty.
  if (pattern.size() > 1 && pattern.back() == '/') {
    router.Route(pattern.substr(0, pattern.size() - 1),
                 [&](httputil::Router& group) { group.Handle(method, "/", handler); });
    return;
  }
  router.Handle(method, pattern, handler);
}

}  // namespace

// On a malformed ID the response is written here and next is not called.
httputil::Middleware RequireValidConnectionID() {
  return [](httputil::Handler next) -> httputil::Handler {
    return [next = std::move(next)](httputil::ResponseWriter& w, httputil::Request& r) {
      if (!IsValidConnectionID(r.PathParam("connectionID"))) {
        httputil::SendPlainError(w, "connection id is not valid", base::ErrorKind::kInvalidArgument);
        return;
      }
      next(w, r);
    };
  };
}

Routes::Routes(httputil::Router& root)
    : root_(root),
      per_connection_(root.Route(kConnectionPath, [](httputil::Router& per_connection) {
        per_connection.Use(RequireValidConnectionID());
      })) {}

void Routes::Add(std::initializer_list<Route> table) {
  for (const Route& route : table) Add(route);
}

void Routes::Add(const Route& route) {
  std::string_view path = route.path;
  const httputil::Handler handler = GuardSubjectNames(path, route.handler);
  // The prefix must end at a segment border: "/api/connections/{connectionID}x" stays on the root
  // router.
  if (path.starts_with(kConnectionPath) &&
      (path.size() == kConnectionPath.size() || path[kConnectionPath.size()] == '/')) {
    // The sub-router takes patterns relative to its own path:
    // "/api/connections/{connectionID}/streams" is registered as "/streams".
    std::string_view rest = path.substr(kConnectionPath.size());
    if (rest.empty() || rest == "/") {
      per_connection_.Handle(route.method, "/", handler);
    } else {
      Register(per_connection_, route.method, rest, handler);
    }
    return;
  }
  Register(root_, route.method, path, handler);
}

}  // namespace zorv::feature
