/*
 * Checks that an environment is present, then builds the server service and the statistics watches
 * over it and gives both to the routes. A null env is the only failure; the check precedes both
 * dereferences.
 */
#include "servers/feature.h"

#include <memory>

#include "servers/routes.h"

namespace zorv::servers {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  if (services.env == nullptr) return base::Error("servers need the environment");
  auto service =
      std::make_shared<ServerService>(*services.env, *services.connection_manager, *services.cache, services.log);
  auto watches = std::make_shared<StatsWatches>(*services.env, *services.connection_manager, services.log);
  AddRoutes(routes, std::move(service), std::move(watches), *services.activity_manager, services.log,
            services.Sockets());
  return base::Ok();
}

}  // namespace zorv::servers
