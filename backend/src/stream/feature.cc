/*
 * Builds the stream services on top of the shared environment and hands them to AddRoutes in one
 * RouteServices. StreamService comes first, since the consumer and message services load streams
 * through it and the peer and relation services are built on it. Nothing is added or published
 * until it has been created, so an early failure leaves routes untouched.
 */
#include "stream/feature.h"

#include <memory>

#include "connection/active_connection_manager.h"
#include "stream/routes.h"

namespace zorv::stream {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  if (services.env == nullptr) return base::Error("streams need the environment");
  platform::Env& env = *services.env;
  connection::ActiveConnectionManager& manager = *services.connection_manager;
  // The live-messages consumers the backend holds, left out of what users see.
  auto own_consumers = std::make_shared<OwnConsumers>();
  auto streams = NewStreamService(env, manager, *services.datastore, *services.cache, services.log, services.root_ctx,
                                  own_consumers);
  if (!streams.ok()) return streams.error();
  auto settings_storage = std::make_shared<const StreamSettingsStorage>(*services.datastore, services.log);
  // Copies the pointer rather than referring to the local streams, because the services keep using
  // this function after Start has returned.
  auto load_stream = [streams = *streams](const std::string& connection_id, const std::string& name) {
    return streams->LoadStream(connection_id, name);
  };
  RouteServices route_services;
  route_services.streams = *streams;
  route_services.settings = std::make_shared<const StreamSettingsService>(settings_storage, manager);
  route_services.consumers =
      std::make_shared<ConsumerService>(manager, load_stream, services.log, ConsumerListRetry{}, own_consumers);
  // Built from the ConsumerService made just above, so the order of these two matters.
  route_services.bulk_consumers =
      std::make_shared<BulkConsumers>(env, *route_services.consumers, services.log, services.root_ctx);
  route_services.peers = std::make_shared<PeerRemoval>(env, **streams, services.log);
  route_services.relations = std::make_shared<StreamRelations>(**streams, (*streams)->log());
  route_services.messages = std::make_shared<MessageService>(
      env, services.root_ctx, manager, load_stream,
      std::make_shared<const StreamSettingsService>(settings_storage, manager),
      (*streams)->global_settings(), services.log, own_consumers);
  route_services.log = services.log;
  route_services.stderr_log = services.stderr_log;
  route_services.sockets = services.Sockets();
  AddRoutes(routes, route_services);
  // Published last, once the routes are in place; published may be null.
  if (services.published != nullptr) services.published->streams = *streams;
  return base::Ok();
}

}  // namespace zorv::stream
