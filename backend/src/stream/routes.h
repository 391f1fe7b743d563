#pragma once

#include <memory>

#include "feature/routes.h"
#include "logging/logger.h"
#include "stream/bulk_consumers.h"
#include "stream/consumer_service.h"
#include "stream/message_service.h"
#include "stream/peer_removal.h"
#include "stream/relations.h"
#include "stream/service.h"
#include "stream/stream_settings_service.h"
#include "websocketutil/accept.h"

namespace zorv::stream {

// What the stream routes' handlers work with. The route table keeps each
// alive as long as the routes; bulk_consumers, peers and relations refer to
// consumers and streams, which the same table keeps.
struct RouteServices {
  std::shared_ptr<StreamService> streams;
  std::shared_ptr<const StreamSettingsService> settings;
  std::shared_ptr<ConsumerService> consumers;
  std::shared_ptr<BulkConsumers> bulk_consumers;
  std::shared_ptr<PeerRemoval> peers;
  std::shared_ptr<StreamRelations> relations;
  std::shared_ptr<MessageService> messages;
  // The feature logger.
  logging::Logger log;
  // The process-wide logger on standard error.
  logging::Logger stderr_log;
  websocketutil::SocketSetup sockets;
};

// Every stream route (streams, consumers, messages, settings, relations and
// the bulk sockets), in one table with full paths.
void AddRoutes(feature::Routes& routes, const RouteServices& s);

}  // namespace zorv::stream
