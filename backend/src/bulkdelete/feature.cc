/*
 * Assembles bulk deletion at start: it checks the services needed, builds an object store service
 * and a delete service on top of it, and registers the route that shares ownership of the latter.
 */
#include "bulkdelete/feature.h"

#include <memory>

#include "bulkdelete/bulk_delete.h"
#include "bulkdelete/routes.h"
#include "connection/active_connection_manager.h"

namespace zorv::bulkdelete {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  // Both checks come before anything is built, so a failed start leaves no route behind.
  if (services.published == nullptr || !services.published->streams) {
    return base::Error("bulk deletion needs the stream service");
  }
  if (services.env == nullptr) return base::Error("bulk deletion needs the environment");
  const logging::Logger log = services.log.With("component", "bulkdelete");
  auto object_stores = std::make_shared<objectstore::ObjectStoreService>(
      *services.env, *services.connection_manager, nullptr, services.cache, log,
      services.root_ctx);
  auto service =
      std::make_shared<BulkDeleteService>(*services.env, services.published->streams, std::move(object_stores), log);
  // The route's shared pointer keeps the service alive after this function returns.
  AddRoutes(routes, std::move(service), log, services.Sockets());
  return base::Ok();
}

}  // namespace zorv::bulkdelete
