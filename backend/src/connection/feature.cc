/*
 * Hands the connection records, manager, logger and sockets from the services to AddRoutes, then
 * reports success.
 */
#include "connection/feature.h"

#include "connection/routes.h"

namespace zorv::connection {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  AddRoutes(routes, *services.connection_records, *services.connection_manager, services.log,
            services.Sockets());
  return base::Ok();
}

}  // namespace zorv::connection
