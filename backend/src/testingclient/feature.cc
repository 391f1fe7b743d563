/*
 * Starts the testing client: builds its shared services, then the run services on top of them, and
 * mounts the routes over both. The socket source is set on the run services before the routes that
 * use them exist.
 */
#include "testingclient/feature.h"

#include "testingclient/routes.h"
#include "testingclient/run_services.h"
#include "testingclient/services.h"

namespace zorv::testingclient {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  auto built = BuildServices(services);
  if (!built.ok()) {
    services.log.Error("Failed to start the testing client", {logging::Err(built.error())});
    return base::Ok();
  }
  auto runs = BuildRunServices(*services.env, services.root_ctx, services.connection_manager, *services.datastore,
                               CollectionFoldersOf(*built), services.log);
  runs->sockets = services.Sockets();
  AddRoutes(routes, *built, runs);
  return base::Ok();
}

}  // namespace zorv::testingclient
