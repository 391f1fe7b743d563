#include "stream/feature.h"

#include <memory>

#include "connection/active_connection_manager.h"
#include "stream/bulk_sockets.h"
#include "stream/consumer_routes.h"
#include "stream/consumer_service.h"
#include "stream/message_routes.h"
#include "stream/message_service.h"
#include "stream/relations_route.h"
#include "stream/routes.h"
#include "stream/service.h"
#include "stream/stream_settings_routes.h"
#include "stream/stream_settings_service.h"

namespace zorv::stream {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  connection::ActiveConnectionManager& manager = *services.connection_manager;
  // The live-messages consumers the backend holds, left out of what users see.
  auto own_consumers = std::make_shared<OwnConsumers>();
  auto streams = NewStreamService(manager, *services.datastore, *services.cache, services.log, services.root_ctx,
                                  own_consumers);
  if (!streams.ok()) return streams.error();
  AddRoutes(routes, *streams);
  auto settings_storage = std::make_shared<const StreamSettingsStorage>(*services.datastore, services.log);
  AddStreamSettingsRoutes(routes, std::make_shared<const StreamSettingsService>(settings_storage, manager),
                          services.stderr_log);
  auto load_stream = [streams = *streams](const std::string& connection_id, const std::string& name) {
    return streams->LoadStream(connection_id, name);
  };
  auto consumers = std::make_shared<ConsumerService>(manager, load_stream, services.log, ConsumerListRetry{}, own_consumers);
  AddConsumerRoutes(routes, consumers, services.log, services.stderr_log);
  AddBulkSocketRoutes(routes, *streams, consumers, services.log);
  AddRelationsRoute(routes, *streams, services.stderr_log);
  AddMessageRoutes(routes,
                   std::make_shared<MessageService>(manager, load_stream,
                                                    std::make_shared<const StreamSettingsService>(settings_storage,
                                                                                                  manager),
                                                    (*streams)->global_settings(), services.log, own_consumers),
                   services.stderr_log);
  if (services.published != nullptr) services.published->streams = *streams;
  return base::Ok();
}

}  // namespace zorv::stream
