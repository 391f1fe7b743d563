/*
 * Wires the feature together: it checks the services it dereferences for the clean-up of leftover
 * chunks, starts that clean-up, then hands it to the service behind the routes. Routes are added
 * last, so a failed start adds none.
 */
#include "objectstore/feature.h"

#include <memory>

#include "connection/active_connection_manager.h"
#include "objectstore/leftover_chunks.h"
#include "objectstore/object_store_service.h"
#include "objectstore/routes.h"

namespace zorv::objectstore {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  if (services.env == nullptr) return base::Error("object stores need the environment");
  if (services.in_flight == nullptr) return base::Error("object stores need the records of work in flight");
  const logging::Logger log = services.log.With("component", "objectstore");
  auto leftover_chunks =
      LeftoverChunks::Start(*services.env, *services.in_flight, *services.connection_manager, services.root_ctx, log);
  if (!leftover_chunks.ok()) return leftover_chunks.error();
  // The service takes over the clean-up object here, together with the in-flight records that
  // object works on.
  auto service = std::make_shared<ObjectStoreService>(
      *services.env, *services.connection_manager, services.activity_manager, services.cache, log, services.root_ctx,
      TransferRecords{std::move(*leftover_chunks), services.in_flight});
  AddRoutes(routes, std::move(service));
  return base::Ok();
}

}  // namespace zorv::objectstore
