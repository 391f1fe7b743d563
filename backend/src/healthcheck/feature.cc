/*
 * Registers the health socket route with the shared error log and socket setup.
 */
#include "healthcheck/feature.h"

#include "healthcheck/routes.h"

namespace zorv::healthcheck {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  AddRoutes(routes, services.stderr_log, services.Sockets());
  return base::Ok();
}

}  // namespace zorv::healthcheck
