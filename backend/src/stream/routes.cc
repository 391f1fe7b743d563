#include "stream/routes.h"

#include "stream/bulk_sockets.h"
#include "stream/consumer_handlers.h"
#include "stream/handlers.h"
#include "stream/message_handlers.h"
#include "stream/relations_handler.h"
#include "stream/stream_settings_handlers.h"

namespace zorv::stream {

void AddRoutes(feature::Routes& routes, const RouteServices& s) {
  using feature::Bind;
  const auto& streams = s.streams;
  const auto& consumers = s.consumers;
  const auto& messages = s.messages;
  const logging::Logger& log = s.log;
  const logging::Logger& stderr_log = s.stderr_log;
  routes.Add({
      // Streams
      {"GET", "/api/connections/{connectionID}/streams", Bind(GetStreamsHandler, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/stream_names", Bind(GetStreamNamesHandler, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/stream_stats", Bind(GetStreamStatsHandler, streams, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams", Bind(CreateStreamHandler, streams, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/preview-config", Bind(PreviewStreamConfigHandler, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/preview-terraform",
       Bind(PreviewStreamTerraformConfigHandler, streams, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/from-config",
       Bind(CreateStreamFromConfigHandler, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}", Bind(GetStreamHandler, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/config",
       Bind(GetStreamConfigHandler, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/raw-config",
       Bind(GetStreamRawConfigHandler, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/form-config",
       Bind(GetStreamFormConfigHandler, streams, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}", Bind(UpdateStreamHandler, streams, stderr_log)},
      {"POST", "/api/connections/{connectionID}/streams/{name}/dry-run",
       Bind(UpdateStreamDryRunHandler, streams, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/seal", Bind(SealStreamHandler, streams, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/step-down-leader",
       Bind(StepDownStreamLeaderHandler, streams, stderr_log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/purge", Bind(PurgeStreamHandler, streams, stderr_log)},
      {"DELETE", "/api/connections/{connectionID}/streams/{name}", Bind(DeleteStreamHandler, streams, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/relations",
       Bind(GetRelationsHandler, s.relations, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/remove-peers",
       Bind(PeerRemoveWSHandler, s.peers, log, s.sockets)},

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
       Bind(BulkPauseConsumersWSHandler, s.bulk_consumers, log, s.sockets)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/consumers-resume-bulk",
       Bind(BulkResumeConsumersWSHandler, s.bulk_consumers, log, s.sockets)},

      // Messages
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages",
       Bind(MessagesPageHandler, messages, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages_history",
       Bind(MessagesHistoryHandler, messages, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages_by_subject",
       Bind(MessagesBySubjects, messages)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages/{sequence}",
       Bind(MessagesBySequences, messages)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/delete_messages", Bind(DeleteMessages, messages)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/messages_stats_by_subject",
       Bind(CountsBySubject, messages, stderr_log)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/live_traffic",
       Bind(LiveTrafficHandler, messages, stderr_log, s.sockets)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/live_messages",
       Bind(LiveMessagesHandler, messages, stderr_log, s.sockets)},
  });
}

}  // namespace zorv::stream
