#include "objectstore/feature.h"

#include <memory>

#include "connection/active_connection_manager.h"
#include "objectstore/object_store_service.h"
#include "objectstore/routes.h"

namespace zorv::objectstore {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  auto service = std::make_shared<ObjectStoreService>(
      *services.connection_manager, services.activity_manager, services.cache,
      services.log.With("component", "objectstore"),
      services.root_ctx);
  AddRoutes(routes, std::move(service));
  return base::Ok();
}

}  // namespace zorv::objectstore
