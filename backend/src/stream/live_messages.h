// The live messages of a stream: a temporary consumer on the stream is
// pulled in batches into a ring of the newest messages, and at a fixed
// tick the messages not shown yet are handed on, newest first. The
// consumer is deleted when the feed ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "connection/active_connection_manager.h"
#include "connection/jsm.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "stream/message_record.h"
#include "stream/own_consumers.h"

namespace zorv::stream {

// Why a work-queue stream gets no live messages (fits a close frame).
inline constexpr char kLiveMessagesWorkQueueRefusal[] =
    "live messages are not available on a work-queue stream: it refuses the consumer they need";

struct LiveMessagesRequest {
  std::string subject;          // empty: the whole stream
  int64_t latest_sequence = 0;  // the feed starts after it; 0 or less: from the first message
  size_t ring_size = 500;
};

struct LiveMessagesUpdate {
  std::string update_mode = "prepend";
  std::vector<StreamMessage> messages;  // newest first
};

struct LiveMessagesTiming {
  std::chrono::milliseconds tick{250};
  std::chrono::milliseconds fetch_wait{2000};
  int max_consecutive_errors = 5;
};

// Prepares a message before it is handed on (transformation, language).
using LivePrepare = std::function<void(StreamMessage&)>;

// Where a feed registers its consumer while it exists, so that the backend's
// consumer counts and lists leave it out.
struct OwnConsumerSlot {
  std::shared_ptr<OwnConsumers> registry;  // none: not registered
  std::string connection_id;
};

// The consumer config of the feed: no acknowledgements, the optional
// filter, a start after latest_sequence, and an inactivity threshold that
// lets the server drop it should the backend vanish.
nlohmann::json LiveConsumerConfig(const std::string& name, const LiveMessagesRequest& request);

class LiveMessagesFeed {
 public:
  // Creates the consumer "_zorv_<uuid>" on `stream` and starts fetching on
  // threads env starts; when one cannot start, fails with the consumer
  // deleted again.
  static base::Result<std::unique_ptr<LiveMessagesFeed>> Start(platform::Env& env, const base::ContextPtr& ctx,
                                                               connection::JetStreamManagerPtr jsm,
                                                               std::string stream, LiveMessagesRequest request,
                                                               LivePrepare prepare, logging::Logger log,
                                                               LiveMessagesTiming timing = {},
                                                               OwnConsumerSlot own = {});
  // Ends both tasks, waits for them; the consumer is deleted on the way.
  ~LiveMessagesFeed();
  LiveMessagesFeed(const LiveMessagesFeed&) = delete;
  LiveMessagesFeed& operator=(const LiveMessagesFeed&) = delete;

  // The next update; none once the feed has ended.
  std::optional<LiveMessagesUpdate> Next();
  // Why the feed ended, once Next() has returned none: Ok when it was
  // stopped (its context ended), else the failure that ended it.
  base::Status Outcome() const;
  const std::string& consumer_name() const { return consumer_; }

 private:
  LiveMessagesFeed(const base::ContextPtr& ctx, connection::JetStreamManagerPtr jsm, std::string stream,
                   std::string consumer, size_t ring_size, LivePrepare prepare, logging::Logger log,
                   LiveMessagesTiming timing, OwnConsumerSlot own);
  base::Status StartTasks(platform::Env& env);
  void Fetch();
  // Pulls batches until the feed is stopped (Ok) or cannot go on: the
  // subscription failed, or too many pulls in a row did.
  base::Status PullUntilDone();
  // One pull of up to ring_size messages; false on a failed pull.
  base::Result<size_t> PullBatch(natsSubscription* inbox_sub, const std::string& inbox);
  void Emit();
  void DeleteConsumer();

  base::ContextPtr ctx_;
  connection::JetStreamManagerPtr jsm_;
  std::string stream_;
  std::string consumer_;
  size_t ring_size_;
  LivePrepare prepare_;
  logging::Logger log_;
  LiveMessagesTiming timing_;
  OwnConsumerSlot own_;
  base::Channel<LiveMessagesUpdate> updates_{1};

  // Set by the fetcher before it ends updates_.
  mutable base::Mutex failure_mu_;
  std::optional<base::Error> failure_ GUARDED_BY(failure_mu_);

  base::Mutex ring_mu_;
  std::deque<StreamMessage> ring_ GUARDED_BY(ring_mu_);  // oldest first

  std::thread fetcher_;
  std::thread emitter_;
};

}  // namespace zorv::stream
