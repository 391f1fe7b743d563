/*
 * Builds both stores on the shared datastore and moves them into the routes.
 */
#include "uisettings/feature.h"

#include "connection/settings_bucket.h"
#include "uisettings/routes.h"

namespace zorv::uisettings {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  const logging::Logger& log = services.log;
  StorageService settings(*services.datastore, log);
  // The error is not returned: the routes are added anyway, and global settings answer with an
  // error while their bucket is missing.
  if (base::Status status = settings.Init(); !status.ok()) {
    log.Error("Could not initialize global ui settings bucket", {logging::Err(status.error())});
  }
  log.Info("Starting uisettings...");
  AddRoutes(routes, std::move(settings),
            ViewStateStorageService(*services.datastore,
                                    connection::GetConnectionSettingsBucketForConnection, log),
            log);
  return base::Ok();
}

}  // namespace zorv::uisettings
