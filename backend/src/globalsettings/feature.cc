/*
 * Builds the settings service and then adds its routes; a service that cannot prepare its record
 * ends the start with an error, before a route exists.
 */
#include "globalsettings/feature.h"

#include "globalsettings/routes.h"

namespace zorv::globalsettings {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  const logging::Logger& log = services.log;
  auto service = Service::New(*services.datastore, log);
  if (!service.ok()) {
    log.Error("Failed to initialize global settings service", {logging::Err(service.error())});
    return base::Error::Wrap("failed to initialize global settings service", service.error());
  }
  AddRoutes(routes, *service);
  return base::Ok();
}

}  // namespace zorv::globalsettings
