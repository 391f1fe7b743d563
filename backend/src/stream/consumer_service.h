// Consumer administration over the connection's JetStream API: list,
// details, create, update in place, duplicate, delete, pause, resume and the
// two dry runs. Configurations are the server's wire JSON, kept whole.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "connection/active_connection_manager.h"
#include "logging/logger.h"
#include "stream/own_consumers.h"
#include "stream/consumer_dto.h"
#include "stream/stream_handle.h"

namespace zorv::stream {

// A loaded consumer: where it lives and the configuration it was loaded
// with. Its state is asked afresh when it is shown.
struct ConsumerHandle {
  connection::JetStreamManagerPtr jsm;
  std::string stream;
  std::string name;
  WireJson config;
};

struct ConsumerUpdateDryRun {
  WireJson original_config;
  WireJson merged_config;
};

// The time one list attempt after another may take in all, and the pause
// between attempts.
struct ConsumerListRetry {
  std::chrono::milliseconds budget{5000};
  std::chrono::milliseconds pause{50};
};

// Loads a stream of a connection, with the stream service's retries.
using StreamLoader =
    std::function<base::Result<StreamHandlePtr>(const std::string& connection_id, const std::string& stream)>;

class ConsumerService {
 public:
  // own_consumers: the backend's own consumers, which lists leave out.
  ConsumerService(connection::ActiveConnectionManager& manager, StreamLoader load_stream, logging::Logger log,
                  ConsumerListRetry list_retry = {}, std::shared_ptr<const OwnConsumers> own_consumers = nullptr);

  // Sorted by name, without the backend's own consumers. Retries failed
  // attempts until the budget is used up.
  base::Result<std::vector<ConsumerHandle>> GetStreamConsumers(const base::ContextPtr& ctx,
                                                               const std::string& connection_id,
                                                               const std::string& stream);
  // Two attempts, 300 ms apart.
  base::Result<ConsumerHandle> GetStreamConsumer(const base::ContextPtr& ctx, const std::string& connection_id,
                                                 const std::string& stream, const std::string& consumer);
  // The configuration is sent as given.
  base::Result<ConsumerHandle> CreateStreamConsumer(const base::ContextPtr& ctx, const std::string& connection_id,
                                                    const std::string& stream, WireJson config);
  // Changes the consumer in place with the server's create request under
  // the same name. The names in config must be empty or those of the
  // consumer; fields the view cannot carry keep their current values. When
  // the server refuses, its error is answered and the consumer stays as it
  // was.
  base::Status UpdateStreamConsumer(const base::ContextPtr& ctx, const std::string& connection_id,
                                    const std::string& stream, const std::string& consumer, WireJson config);
  // A copy named new_name (durable), not paused, everything else kept.
  base::Result<ConsumerHandle> DuplicateStreamConsumer(const base::ContextPtr& ctx,
                                                       const std::string& connection_id,
                                                       const std::string& stream, const std::string& consumer,
                                                       const std::string& new_name);
  base::Status DeleteStreamConsumer(const base::ContextPtr& ctx, const std::string& connection_id,
                                    const std::string& stream, const std::string& consumer);
  // nullopt pauses until the zero time, as the server reads it.
  base::Status PauseStreamConsumer(const base::ContextPtr& ctx, const std::string& connection_id,
                                   const std::string& stream, const std::string& consumer,
                                   std::optional<std::chrono::system_clock::time_point> until);
  base::Status ResumeStreamConsumer(const base::ContextPtr& ctx, const std::string& connection_id,
                                    const std::string& stream, const std::string& consumer);
  // Nothing is sent but the stream's look-up.
  base::Result<WireJson> CreateStreamConsumerDryRun(const base::ContextPtr& ctx,
                                                    const std::string& connection_id, const std::string& stream,
                                                    WireJson config);
  base::Result<ConsumerUpdateDryRun> UpdateStreamConsumerDryRun(const base::ContextPtr& ctx,
                                                                const std::string& connection_id,
                                                                const std::string& stream,
                                                                const std::string& consumer,
                                                                const WireJson& config);

  // ConsumerDTO of a handle, with its state asked afresh.
  base::Result<ViewJson> ConsumerView(const ConsumerHandle& handle) const;

 private:
  base::Result<connection::JetStreamManagerPtr> Manager(const std::string& connection_id) const;

  connection::ActiveConnectionManager& manager_;
  StreamLoader load_stream_;
  logging::Logger log_;
  ConsumerListRetry list_retry_;
  std::shared_ptr<const OwnConsumers> own_consumers_;
};

// The fields of a consumer configuration that servers before a given
// version drop without a word; a request that sets one fails instead.
// "the server (version 2.9.10) does not support the consumer field
// \"metadata\" (needs 2.10.0 or newer)".
base::Status CheckConsumerFieldsSupported(const WireJson& config, const std::string& server_version);
// The first field requested non-empty that the server's answer lacks;
// empty when none.
std::string DroppedConsumerField(const WireJson& requested, const WireJson& answered);

}  // namespace zorv::stream
