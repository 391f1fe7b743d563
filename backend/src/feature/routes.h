// Where features bind their routes. Each feature's routes.cc lists every
// route it serves with its full path, so that one search for a URL finds
// its handler.
#pragma once

#include <initializer_list>
#include <string_view>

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

  void Add(std::initializer_list<Route> table);
  void Add(const Route& route);

 private:
  httputil::Router& root_;
  httputil::Router& per_connection_;
};

// The middleware of the per-connection router.
httputil::Middleware RequireValidConnectionID();

}  // namespace zorv::feature
