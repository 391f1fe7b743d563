// StreamService: the stream feature's one service. It lists, counts, loads,
// creates, changes and removes the JetStream streams of a connection, every
// request going through the connection manager's JetStream management
// handle; stream lists are kept in the connection's cache.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "cache/cache.h"
#include "connection/active_connection_manager.h"
#include "globalsettings/service.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "stream/dto.h"
#include "stream/own_consumers.h"
#include "stream/stream_handle.h"

namespace zorv::stream {

template <typename T>
struct ListPage {
  std::vector<T> items;
  int64_t total = 0;
};

struct ListQuery {
  bool refresh = false;         // clear the connection's cache first
  std::string subject_filter;   // "" for every stream
  std::string search;
  bool fuzzy = false;
  int64_t limit = 0;            // 0 or less: no limit
  bool include_internal = false;
  // Run on each stream of a list fetched from the server, by the thread that
  // fetched its page while the other pages are still on their way (e.g. to
  // make the stream's view); not run for a list taken from the cache.
  std::function<void(const StreamHandle&)> on_fetched;
};

// The purge request's options; all empty purges every message.
struct PurgeOptions {
  std::string filter;
  std::optional<uint64_t> sequence;  // purge below this sequence
  std::optional<uint64_t> keep;      // keep this many newest messages
};

struct DryRunResult {
  nlohmann::json original_config;
  nlohmann::json merged_config;
};

class StreamService : public StreamServiceInterface {
 public:
  // env starts the service's threads; own_consumers: the backend's own
  // consumers, left out of consumer counts. stop ends the pauses between
  // attempts (shutdown).
  StreamService(platform::Env& env, connection::ActiveConnectionManager& connections,
                globalsettings::Service global_settings, cache::Cache& cache, logging::Logger log,
                base::ContextPtr stop, std::shared_ptr<const OwnConsumers> own_consumers = nullptr);

  // The streams that match the query, ranked; internal streams only when
  // query.include_internal is set.
  base::Result<ListPage<StreamHandlePtr>> GetStreams(const std::string& connection_id, const ListQuery& query);
  // Names of all non-internal streams in byte order, the first `limit`.
  base::Result<ListPage<std::string>> GetStreamNames(const std::string& connection_id, int64_t limit);
  base::Result<StreamStats> GetStreamStats(const std::string& connection_id);

  // Up to four attempts 100 ms apart.
  base::Result<StreamHandlePtr> GetStream(const std::string& connection_id, const std::string& name) override;
  // Up to three attempts 300 ms apart.
  base::Result<StreamHandlePtr> LoadStream(const std::string& connection_id, const std::string& name);
  // All names looked up at the same time, each as GetStream does, except
  // that the server's "stream not found" is final.
  std::map<std::string, bool> StreamsExist(const std::string& connection_id,
                                           const std::vector<std::string>& names) override;

  // config: the server's configuration JSON. A key the request sets that the
  // server's answer lacks (a field the server does not know) fails the
  // creation, and the stream is removed again.
  base::Result<StreamHandlePtr> CreateStream(const std::string& connection_id, const nlohmann::json& config);
  // update: the keys the configuration view governs; keys of the stored
  // configuration this code does not know are kept. A key the server drops
  // fails the update and the previous configuration is sent back.
  base::Status UpdateStream(const std::string& connection_id, const std::string& name, const nlohmann::json& update);
  base::Status SealStream(const std::string& connection_id, const std::string& name);
  base::Status PurgeStream(const std::string& connection_id, const std::string& name, const PurgeOptions& options = {});
  base::Status StepDownStreamLeader(const std::string& connection_id, const std::string& name);
  base::Status DeleteStream(const std::string& connection_id, const std::string& name);

  // The stream's configuration and the one `update` would leave (nothing
  // is sent to the server but the load).
  base::Result<DryRunResult> UpdateStreamDryRun(const std::string& connection_id, const std::string& name,
                                                const nlohmann::json& update);

  platform::Env& env() { return env_; }
  connection::ActiveConnectionManager& connections() { return connections_; }
  const globalsettings::Service& global_settings() const { return global_settings_; }
  cache::Cache& cache() { return cache_; }
  const logging::Logger& log() const { return log_; }

 private:
  using StreamList = std::shared_ptr<const std::vector<StreamHandlePtr>>;
  base::Result<StreamList> CachedStreams(const std::string& connection_id, const std::string& subject_filter,
                                         bool refresh, bool include_internal,
                                         const std::function<void(const StreamHandle&)>& on_fetched = nullptr);
  // not_found_is_final: the server's "stream not found" ends the attempts.
  // Once stop_ has ended no further attempt is made: the last failure stands.
  base::Result<StreamHandlePtr> LoadWithRetry(const std::string& connection_id, const std::string& name,
                                              int retries, std::chrono::milliseconds pause,
                                              bool not_found_is_final = false);
  base::Status SendUpdate(const connection::JetStreamManager& jsm, const StreamHandle& stream,
                          const nlohmann::json& config);
  void LogFieldsTurnedOff(const std::string& stream, const nlohmann::json& requested,
                          const nlohmann::json& answered) const;
  // A stream information read from the server, as the views show it.
  nlohmann::json Adopt(const std::string& connection_id, nlohmann::json reply) const;

  platform::Env& env_;
  connection::ActiveConnectionManager& connections_;
  const base::ContextPtr stop_;
  globalsettings::Service global_settings_;
  cache::Cache& cache_;
  logging::Logger log_;
  std::shared_ptr<const OwnConsumers> own_consumers_;
};

// Builds the service; fails with "failed to initialize global settings
// service: ..." when the global settings cannot be read or written.
base::Result<std::shared_ptr<StreamService>> NewStreamService(
    platform::Env& env, connection::ActiveConnectionManager& connections, datastore::Datastore& datastore,
    cache::Cache& cache, const logging::Logger& log, base::ContextPtr stop,
    std::shared_ptr<const OwnConsumers> own_consumers = nullptr);

// Replaces each governed key of `stored` with the update's (or removes it
// when the update lacks it); every other key of `stored` stays.
nlohmann::json MergeGovernedKeys(const nlohmann::json& stored, const nlohmann::json& update);

// The first key (path like "metadata" or "sources[0].subject_transforms")
// that `requested` sets to a non-empty value and `answered` lacks; "" when none.
// A switch the server echoes as off is not dropped: the server knows it and
// turned it off by its own rules. Nor is a mirror's duplicate window, which a
// clustered server leaves out.
std::string DroppedField(const nlohmann::json& requested, const nlohmann::json& answered);

// The top-level settings `requested` asks for and `answered` shows the server
// turned off or left out by its own rules.
std::vector<std::string> FieldsTurnedOff(const nlohmann::json& requested, const nlohmann::json& answered);

}  // namespace zorv::stream
