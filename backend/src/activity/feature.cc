/*
 * Registers the activity routes over the shared manager, which must outlive them.
 */
#include "activity/feature.h"

#include "activity/routes.h"

namespace zorv::activity {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  AddRoutes(routes, *services.activity_manager, services.stderr_log, services.Sockets());
  return base::Ok();
}

}  // namespace zorv::activity
