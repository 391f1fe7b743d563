#include "backup/feature.h"

#include <memory>

#include "backup/backup_service.h"
#include "backup/routes.h"
#include "connection/active_connection_manager.h"

namespace zorv::backup {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  AddRoutes(routes, std::make_shared<BackupService>(*services.activity_manager, *services.connection_manager,
                                                    services.log.With("component", "backup")));
  return base::Ok();
}

}  // namespace zorv::backup
