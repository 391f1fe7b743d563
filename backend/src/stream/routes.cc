/*
 * Builds the table that ties each stream endpoint's method and path to its handler. Bind attaches
 * the services, logger and socket setup a handler needs, so a request goes from the table straight
 * to a handler that already has them. Plain request handlers and socket handlers stand in the same
 * table; the socket ones are those bound with s.sockets.
 */
#include "stream/routes.h"

#include "stream/bulk_sockets.h"
#include "stream/consumer_handlers.h"
#include "stream/handlers.h"
#include "stream/message_handlers.h"
#include "stream/relations_handler.h"
#include "stream/stream_settings_handlers.h"

namespace zorv::stream {

// The arguments after the handler's name in each Bind follow that handler's own parameter order,
// so a new dependency has to be added in both places. Some services refer to others without owning
// them: s.bulk_consumers, s.peers and s.relations rely on the routes bound to consumers and
// streams to keep those alive, so those routes cannot all be taken out while the dependent ones
// stay.
void AddRoutes(feature::Routes& routes, const RouteServices& s) {
  using feature::Bind;
  // Short names for the services that many rows share; settings, relations, peers and
  // bulk_consumers are read from s in the rows that use them.
  const auto& streams = s.streams;
  const auto& consumers = s.consumers;
  // MessagesBySubjects, MessagesBySequences and DeleteMessages are bound to this service alone and
  // get no logger.
  const auto& messages = s.messages;
  // Used by the peer removal and bulk sockets and by reading, listing, deleting, pausing and
  // resuming consumers. Creating, updating, duplicating and dry-running a consumer use stderr_log
  // instead, so neighbouring consumer rows differ on purpose of their binding and not of their
  // path.
  const logging::Logger& log = s.log;
  const logging::Logger& stderr_log = s.stderr_log;
  // Socket rows are GET even where they change something, as remove-peers and consumers-pause-bulk
  // do, because a WebSocket handshake is a GET request. Fixed last segments such as POST
  // streams/preview-config have no rival here, since no POST row ends in streams/{name}; adding
  // one would make both patterns fit that path. The same holds for POST consumers/dry-run and a
  // POST row ending in consumers/{consumerName}.
  routes.Add({
      // Streams
      {"GET", "/api/connections/{connectionID}/streams", Bind(GetStreams, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/stream_names", Bind(GetStreamNames, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/stream_stats", Bind(GetStreamStats, streams, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams", Bind(CreateStream, streams, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/preview-config", Bind(PreviewStreamConfig, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/preview-terraform",
       Bind(PreviewStreamTerraformConfig, streams, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/from-config",
       Bind(CreateStreamFromConfig, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}", Bind(GetStream, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/config", Bind(GetStreamConfig, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/raw-config",
       Bind(GetStreamRawConfig, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/form-config",
       Bind(GetStreamFormConfig, streams, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}", Bind(UpdateStream, streams, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/{name}/dry-run", Bind(UpdateStreamDryRun, streams, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/seal", Bind(SealStream, streams, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/step-down-leader",
       Bind(StepDownStreamLeader, streams, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/purge", Bind(PurgeStream, streams, stderr_log)},
      {"DELETE", "/api/connections/{connectionID}/streams/{name}", Bind(DeleteStream, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/relations", Bind(GetRelations, s.relations, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/remove-peers",
       Bind(RemovePeers, s.peers, log, s.sockets)},

      // Per-stream settings
      {"GET", "/api/connections/{connectionID}/streams/{name}/settings", Bind(GetSettings, s.settings, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/settings", Bind(UpdateSettings, s.settings, stderr_log)},

      // Consumers
      {"GET", "/api/connections/{connectionID}/streams/{name}/consumers/{consumerName}",
       Bind(GetConsumer, consumers, log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/consumers", Bind(ListConsumers, consumers, log)},
      {"POST", "/api/connections/{connectionID}/streams/{name}/consumers", Bind(CreateConsumer, consumers, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/consumers/{consumerName}",
       Bind(UpdateConsumer, consumers, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/{name}/consumers/{consumerName}/duplicate",
       Bind(DuplicateConsumer, consumers, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/{name}/consumers/dry-run",
       Bind(CreateDryRun, consumers, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/{name}/consumers/{consumerName}/dry-run",
       Bind(UpdateDryRun, consumers, stderr_log)},
      {"DELETE", "/api/connections/{connectionID}/streams/{name}/consumers/{consumerName}",
       Bind(DeleteConsumer, consumers, log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/consumers/{consumerName}/pause",
       Bind(PauseConsumer, consumers, log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/consumers/{consumerName}/resume",
       Bind(ResumeConsumer, consumers, log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/consumers-pause-bulk",
       Bind(BulkPauseConsumers, s.bulk_consumers, log, s.sockets)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/consumers-resume-bulk",
       Bind(BulkResumeConsumers, s.bulk_consumers, log, s.sockets)},

      // Messages
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages", Bind(MessagesPage, messages, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages_history",
       Bind(MessagesHistory, messages, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages_by_subject", Bind(MessagesBySubjects, messages)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages/{sequence}",
       Bind(MessagesBySequences, messages)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/delete_messages", Bind(DeleteMessages, messages)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages_stats_by_subject",
       Bind(CountsBySubject, messages, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/live_traffic",
       Bind(LiveTraffic, messages, stderr_log, s.sockets)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/live_messages",
       Bind(LiveMessages, messages, stderr_log, s.sockets)},
  });
}

}  // namespace zorv::stream
