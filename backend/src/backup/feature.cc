/*
 * Refuses to start without the environment or the records of work in flight, then builds the
 * backup service and adds its routes.
 */
#include "backup/feature.h"

#include <memory>

#include "backup/backup_service.h"
#include "backup/routes.h"
#include "connection/active_connection_manager.h"
#include "datastore/in_flight.h"

namespace zorv::backup {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  if (services.env == nullptr) return base::Error("stream backups need the environment");
  if (services.in_flight == nullptr) return base::Error("stream backups need the records of work in flight");
  // The routes share the service, which keeps references to the objects passed here, so these must
  // outlive the routes.
  AddRoutes(routes, std::make_shared<BackupService>(*services.env, *services.activity_manager,
                                                    *services.connection_manager,
                                                    *services.in_flight, services.log.With("component", "backup")));
  return base::Ok();
}

}  // namespace zorv::backup
