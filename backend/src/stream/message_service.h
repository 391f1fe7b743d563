// Reading, looking up, deleting and watching the messages of a stream.
// Every read goes through the server's message-get request, so browsing
// creates no consumer; only the live-messages feed creates one, a
// temporary consumer of its own that it deletes when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "connection/active_connection_manager.h"
#include "globalsettings/service.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "stream/consumer_service.h"
#include "stream/detached_fetches.h"
#include "stream/live_messages.h"
#include "stream/live_traffic.h"
#include "stream/message_reader.h"
#include "stream/message_record.h"
#include "stream/own_consumers.h"
#include "stream/stream_settings_service.h"
#include "stream/transform.h"

namespace zorv::stream {

inline constexpr int kMessagePageSize = 50;

// A base-10 unsigned 64-bit sequence number; "abc", "-1", "" and values
// above 2^64 - 1 fail with a text that quotes the value.
base::Result<uint64_t> ParseSequence(std::string_view text);

// The query of the history: where to start and which subjects to show.
struct HistoryQuery {
  std::string filter_subject;
  std::string start_time;   // RFC 3339 text; empty for none
  uint64_t start_sequence = 0;  // 0 for none
};


class MessageService {
 public:
  // env starts the service's threads; root_ctx ends at shutdown (the page
  // fetches run under it); own_consumers: where the live-messages feeds
  // register their consumers.
  MessageService(platform::Env& env, const base::ContextPtr& root_ctx, connection::ActiveConnectionManager& manager,
                 StreamLoader load_stream, std::shared_ptr<const StreamSettingsService> settings,
                 globalsettings::Service global_settings, logging::Logger log,
                 std::shared_ptr<OwnConsumers> own_consumers = nullptr);

  // ---- Lookups, deletion, subject counts ----
  base::Result<StreamMessage> LastMessageForSubject(const base::ContextPtr& ctx, const std::string& connection_id,
                                                    const std::string& stream, const std::string& subject);
  // None when no message has that sequence.
  base::Result<std::optional<StreamMessage>> MessageBySequence(const base::ContextPtr& ctx,
                                                               const std::string& connection_id,
                                                               const std::string& stream, uint64_t sequence);
  // One result per key, in request order, looked up at most 10 at a time;
  // a key given twice is looked up once.
  std::vector<MessageLookupResult> LookUpSubjects(const base::ContextPtr& ctx, const std::string& connection_id,
                                                  const std::string& stream, const std::vector<std::string>& keys);
  std::vector<MessageLookupResult> LookUpSequences(const base::ContextPtr& ctx, const std::string& connection_id,
                                                   const std::string& stream, const std::vector<std::string>& keys);
  // Deletes without erasing, at most 10 at a time; every deletion is tried
  // and the first failure is answered.
  base::Status DeleteMessages(const std::string& connection_id, const std::string& stream,
                              const std::vector<uint64_t>& sequences);
  base::Result<std::map<std::string, uint64_t>> CountsBySubject(const std::string& connection_id,
                                                                const std::string& stream);

  // ---- Pages and history ----
  // Up to 50 messages newest first: the newest ones, or those from
  // start_sequence (when above 0) on, filtered by subject. Runs under a
  // budget of its own (120 s) derived from parent, and stops when parent
  // ends.
  base::Result<std::vector<StreamMessage>> MessagesPage(const base::ContextPtr& parent,
                                                        const std::string& connection_id, const std::string& stream,
                                                        const std::string& filter_subject, int64_t start_sequence);
  // The number of messages a page may draw from.
  base::Result<uint64_t> AvailableForPage(const std::string& connection_id, const std::string& stream,
                                          const std::string& filter_subject);
  // Up to 50 messages oldest first, from the query's start on.
  base::Result<std::vector<StreamMessage>> History(const base::ContextPtr& ctx, const std::string& connection_id,
                                                   const std::string& stream, const HistoryQuery& query);

  // ---- Live sockets ----
  // Samples the stream's state every `interval` until ctx ends.
  base::Result<std::unique_ptr<LiveTrafficFeed>> LiveTraffic(
      const base::ContextPtr& ctx, const std::string& connection_id, const std::string& stream,
      std::chrono::milliseconds interval = std::chrono::seconds(1));
  // Follows the stream's new messages through a temporary consumer on the
  // named stream (never one found by subject). A work-queue stream refuses
  // such a consumer: "live messages cannot follow a work-queue stream ...".
  base::Result<std::unique_ptr<LiveMessagesFeed>> LiveMessages(const base::ContextPtr& ctx,
                                                               const std::string& connection_id,
                                                               const std::string& stream,
                                                               const LiveMessagesRequest& request);

  // The page fetches, on threads of their own, bounded per connection; each
  // is stopped when its request ends.
  DetachedFetches& detached_fetches() { return detached_fetches_; }
  const logging::Logger& log() const { return log_; }

 private:
  friend class LiveMessagesFeed;

  // What a page may draw from: the stream's (or the subject's) message
  // count and the stream's first and last sequences.
  struct PageBounds {
    uint64_t available = 0;
    uint64_t first = 0;
    uint64_t last = 0;
  };
  base::Result<PageBounds> LoadPageBounds(const std::string& connection_id, const std::string& stream,
                                          const std::string& filter_subject);

  struct Transform {
    connection::MessageTransformationSettings merged;
    std::unique_ptr<Transformer> transformer;
  };
  base::Result<StreamReader> Reader(const std::string& connection_id, const std::string& stream);
  base::Result<Transform> OpenTransform(const base::ContextPtr& ctx, const std::string& connection_id,
                                        const std::string& stream);
  // Transforms the data (when the settings ask for it) and sets the language.
  void Prepare(StreamMessage& message, bool in_list, Transform& transform, const std::string& stream) const;
  // Prepares a listed page (local times), its transformations run side by side.
  void PrepareList(std::vector<StreamMessage>& messages, Transform& transform, const std::string& stream) const;

  platform::Env& env_;
  connection::ActiveConnectionManager& manager_;
  StreamLoader load_stream_;
  std::shared_ptr<const StreamSettingsService> settings_;
  globalsettings::Service global_settings_;
  logging::Logger log_;
  std::shared_ptr<OwnConsumers> own_consumers_;
  DetachedFetches detached_fetches_;
};

}  // namespace zorv::stream
