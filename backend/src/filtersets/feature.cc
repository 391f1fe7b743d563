#include "filtersets/feature.h"

#include <memory>

#include "connection/records.h"
#include "filtersets/routes.h"
#include "filtersets/service.h"
#include "filtersets/storage.h"

namespace zorv::filtersets {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  auto storage = std::make_shared<FilterSetStorage>(*services.datastore, services.log);
  auto service = std::make_shared<FilterSetService>(storage, services.log);
  // A connection's sets are deleted in the transaction that deletes its
  // record: no end of the process between the two leaves them readable
  // under the deleted ID.
  services.connection_records->DeleteAlongWithConnections(&FilterSetStorage::DeleteConnectionFilterSetsIn);
  AddRoutes(routes, service, services.stderr_log);
  return base::Ok();
}

}  // namespace zorv::filtersets
