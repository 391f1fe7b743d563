// Where features bind their routes. Each feature's routes.cc lists every
// route it serves with its full path, so that one search for a URL finds
// its handler.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "httputil/http.h"

namespace zorv::feature {

// The router of one connection; its middleware checks {connectionID}.
inline constexpr std::string_view kConnectionPath = "/api/connections/{connectionID}";

struct Route {
  std::string_view method;  // "GET", "PUT", ...
  // The full path. One ending in "/" also answers without it.
  std::string_view path;
  httputil::Handler handler;
};

class Routes {
 public:
  // Creates the per-connection router on root. Every request under
  // kConnectionPath whose ID is not of the form of connection IDs is
  // answered 400 "connection id is not valid" before any handler runs.
  explicit Routes(httputil::Router& root);
  Routes(const Routes&) = delete;
  Routes& operator=(const Routes&) = delete;

  // Each route's handler is guarded by GuardSubjectNames
  // (feature/subject_names.h).
  void Add(std::initializer_list<Route> table);
  void Add(const Route& route);

 private:
  httputil::Router& root_;
  httputil::Router& per_connection_;
};

// The middleware of the per-connection router.
httputil::Middleware RequireValidConnectionID();

namespace bind_internal {

template <typename T>
T& Arg(const std::shared_ptr<T>& owned) {
  return *owned;
}
template <typename T>
T& Arg(const std::reference_wrapper<T>& referred) {
  return referred.get();
}
template <typename T>
const T& Arg(const T& copied) {
  return copied;
}

}  // namespace bind_internal

// The one way a feature turns its handler functions into route handlers:
// Bind(handler, bound...) answers a request with handler(bound..., w, r).
// handler is a function or a member function (its object bound first). Each
// bound value is kept by the route: a std::shared_ptr keeps its object alive
// and passes it by reference, std::ref passes a reference to something that
// outlives the routes, anything else is copied and passed as const.
template <typename Fn, typename... Bound>
httputil::Handler Bind(Fn handler, Bound... bound) {
  return [handler, ... bound = std::move(bound)](httputil::ResponseWriter& w, httputil::Request& r) {
    std::invoke(handler, bind_internal::Arg(bound)..., w, r);
  };
}

}  // namespace zorv::feature
