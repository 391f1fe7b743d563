/*
 * Wires up the key-value feature: it builds one service from the shared parts and hands its
 * ownership to the routes.
 */
#include "kv/feature.h"

#include <memory>

#include "connection/active_connection_manager.h"
#include "kv/routes.h"
#include "kv/service.h"

namespace zorv::kv {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  // Has to come before the service is built, which dereferences `env`.
  if (services.env == nullptr) return base::Error("key-value buckets need the environment");
  auto service = std::make_shared<KVService>(*services.env, *services.connection_manager, services.activity_manager,
                                             services.cache, services.log.With("component", "kv"));
  AddRoutes(routes, std::move(service), services.Sockets());
  return base::Ok();
}

}  // namespace zorv::kv
