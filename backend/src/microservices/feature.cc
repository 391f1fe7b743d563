/*
 * Builds the service over the shared connection manager and cache, then passes its shared pointer
 * on to the routes.
 */
#include "microservices/feature.h"

#include <memory>

#include "microservices/routes.h"

namespace zorv::microservices {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  auto service =
      std::make_shared<MicroserviceService>(*services.connection_manager, *services.cache, services.log);
  AddRoutes(routes, std::move(service), services.log);
  return base::Ok();
}

}  // namespace zorv::microservices
