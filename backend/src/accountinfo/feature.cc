/*
 * Hands the shared connection manager and the log to the route registration and reports success.
 */
#include "accountinfo/feature.h"

#include "accountinfo/routes.h"

namespace zorv::accountinfo {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  AddRoutes(routes, *services.connection_manager, services.log);
  return base::Ok();
}

}  // namespace zorv::accountinfo
