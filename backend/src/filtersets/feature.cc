#include "filtersets/feature.h"

#include <memory>

#include "connection/active_connection_manager.h"
#include "filtersets/routes.h"
#include "filtersets/service.h"
#include "filtersets/storage.h"

namespace zorv::filtersets {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  auto storage = std::make_shared<FilterSetStorage>(*services.datastore, services.log);
  auto service = std::make_shared<FilterSetService>(storage, services.log);
  services.connection_manager->RegisterConnectionDeletionCallback(
      [service](const std::string& connection_id) { service->HandleConnectionDeleted(connection_id); });
  AddRoutes(routes, service, services.stderr_log);
  return base::Ok();
}

}  // namespace zorv::filtersets
