/*
 * Feeds a live view of a stream from a temporary JetStream consumer, using two threads. The
 * fetcher pulls batches and puts each message into a bounded ring; the emitter wakes at every
 * tick, copies what is newer than its last update, prepares it and sends it through a channel to
 * Next(). The ring, under its own mutex, separates the two, so a slow reader holds up the emitter
 * but not the pulls, and messages pushed out of the ring meanwhile are not shown. Once running,
 * the fetcher ends by deleting the consumer, recording a failure if there was one and closing the
 * channel.
 */
#include "stream/live_messages.h"

#include <nats/nats.h>

#include <algorithm>
#include <cstdlib>

#include "base/ascii.h"
#include "base/numbers.h"
#include "base/uuid.h"
#include "natsutil/connection.h"
#include "natsutil/control_line.h"
#include "natsutil/owners.h"
#include "stream/message_service.h"

namespace zorv::stream {
namespace {

// Well above the default pull wait and the longest error pause (2 s each), so a running feed keeps
// its consumer while the server drops an abandoned one.
constexpr auto kInactiveThreshold = std::chrono::seconds(30);
// The longest single wait for a message; PullBatch checks for a stop between slices.
constexpr auto kReadSlice = std::chrono::milliseconds(100);
constexpr auto kMaxErrorPause = std::chrono::seconds(2);

struct Metadata {
  uint64_t sequence = 0;
  std::chrono::system_clock::time_point created;
};

// The stream sequence and time from a JetStream reply subject:
// $JS.ACK.<stream>.<consumer>.<delivered>.<sseq>.<cseq>.<ns>.<pending>, or
// the form with domain and account hash in front of the stream.
std::optional<Metadata> ParseMetadata(std::string_view reply) {
  std::vector<std::string_view> t = base::Split(reply, '.');
  if (t.size() < 9 || t[0] != "$JS" || t[1] != "ACK") return std::nullopt;
  // base is the index of the stream token: 2 in the nine-token form, 4 when domain and account
  // hash come first. The stream sequence is then at base + 3 (5 or 7) and the time at base + 5 (7
  // or 9). Ten tokens fit neither form and are refused on the next line.
  const size_t base = t.size() == 9 ? 2 : 4;
  if (t.size() != 9 && t.size() < 11) return std::nullopt;
  auto sequence = base::ParseUint64(t[base + 3]);
  auto nanos = base::ParseUint64(t[base + 5]);
  if (!sequence || !nanos) return std::nullopt;
  return Metadata{*sequence, std::chrono::system_clock::time_point(
                                 std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::nanoseconds(static_cast<int64_t>(*nanos))))};
}

// Copies keys and values into strings, so the result outlives msg. A message without a header
// gives none, not an empty header.
std::optional<MessageHeader> HeaderOf(natsMsg* msg) {
  const char** keys = nullptr;
  int count = 0;
  if (natsMsgHeader_Keys(msg, &keys, &count) != NATS_OK) return std::nullopt;
  MessageHeader header;
  for (int i = 0; i < count; ++i) {
    const char** values = nullptr;
    int value_count = 0;
    // Taking the entry before reading the values keeps a key whose values cannot be read, with an
    // empty list.
    std::vector<std::string>& list = header[keys[i]];
    if (natsMsgHeader_Values(msg, keys[i], &values, &value_count) == NATS_OK) {
      for (int v = 0; v < value_count; ++v) list.emplace_back(values[v]);
      // The library allocates the array for the caller to free; the strings in it still belong to
      // the message.
      free(static_cast<void*>(values));
    }
  }
  free(static_cast<void*>(keys));
  return header;
}

// The status of a status message ("408", "404", ...); empty for a message.
std::string StatusOf(natsMsg* msg) {
  const char* status = nullptr;
  // The length check comes first so that a stored message with a payload and a Status header of
  // its own still counts as a message.
  if (natsMsg_GetDataLength(msg) == 0 && natsMsgHeader_Get(msg, "Status", &status) == NATS_OK && status) {
    return status;
  }
  return "";
}

std::string DescriptionOf(natsMsg* msg) {
  const char* text = nullptr;
  if (natsMsgHeader_Get(msg, "Description", &text) == NATS_OK && text) return text;
  return "";
}

}  // namespace

// With latest_sequence 41 the consumer starts at 42, so the last message already shown is not
// repeated. Zero and negative values take "all", which also keeps a negative number from being
// cast to a huge unsigned start.
nlohmann::json LiveConsumerConfig(const std::string& name, const LiveMessagesRequest& request) {
  nlohmann::json config = {{"name", name}, {"ack_policy", "none"}};
  if (request.latest_sequence > 0) {
    config["deliver_policy"] = "by_start_sequence";
    config["opt_start_seq"] = static_cast<uint64_t>(request.latest_sequence) + 1;
  } else {
    config["deliver_policy"] = "all";
  }
  if (!request.subject.empty()) config["filter_subject"] = request.subject;
  // JetStream takes durations in nanoseconds: 30 s goes out as 30000000000.
  config["inactive_threshold"] = std::chrono::nanoseconds(kInactiveThreshold).count();
  return config;
}

// The consumer is created before any thread, since the fetcher pulls from it by name. From then on
// a failure must also delete it: StartTasks does so when the fetcher cannot start, and otherwise
// the fetcher does. prepare runs later on the emitter thread, so whatever it refers to must
// outlive the feed.
base::Result<std::unique_ptr<LiveMessagesFeed>> LiveMessagesFeed::Start(
    platform::Env& env, const base::ContextPtr& ctx, connection::JetStreamManagerPtr jsm, std::string stream,
    LiveMessagesRequest request, LivePrepare prepare, logging::Logger log, LiveMessagesTiming timing,
    OwnConsumerSlot own) {
  if (ctx->Done()) return base::Error(ctx->Err());
  std::string name = "_zorv_" + base::NewUuidV4();
  nlohmann::json body = {{"stream_name", stream}, {"config", LiveConsumerConfig(name, request)}};
  auto created = jsm->Request("CONSUMER.CREATE." + stream + "." + name, body);
  if (!created.ok()) {
    log.Error("Could not setup pull subscriber", {logging::Err(created.error()), {"stream", stream}});
    return created.error();
  }
  if (own.registry) own.registry->Add(own.connection_id, stream, name);
  // A ring size of 0 becomes 1: with 0, PullBatch would return without reading and PullUntilDone
  // would send pull after pull without a pause.
  std::unique_ptr<LiveMessagesFeed> feed(new LiveMessagesFeed(ctx, jsm, stream, name,
                                                              std::max<size_t>(request.ring_size, 1),
                                                              std::move(prepare), std::move(log), timing, own));
  if (base::Status started = feed->StartTasks(env); !started.ok()) {
    return base::Error::Wrap("failed to start live messages", started.error());
  }
  return feed;
}

// ctx_ is a child context, so the destructor can stop this feed without ending the caller's
// context. log_ reads the members stream_ and consumer_, not the parameters already moved from,
// and so relies on both being declared before it.
LiveMessagesFeed::LiveMessagesFeed(const base::ContextPtr& ctx, connection::JetStreamManagerPtr jsm,
                                   std::string stream, std::string consumer, size_t ring_size, LivePrepare prepare,
                                   logging::Logger log, LiveMessagesTiming timing, OwnConsumerSlot own)
    : ctx_(base::Context::WithCancel(ctx)),
      jsm_(std::move(jsm)),
      stream_(std::move(stream)),
      consumer_(std::move(consumer)),
      ring_size_(ring_size),
      prepare_(std::move(prepare)),
      log_(log.With({{"stream", stream_}, {"consumer", consumer_}})),
      timing_(timing),
      own_(std::move(own)) {}

base::Status LiveMessagesFeed::StartTasks(platform::Env& env) {
  // Both threads capture this; the destructor joins them before the members they use are
  // destroyed.
  auto fetcher = env.StartThread([this] { Fetch(); });
  if (!fetcher.ok()) {
    DeleteConsumer();  // the fetcher would have on its way out
    return fetcher.error();
  }
  fetcher_ = std::move(fetcher).value();
  // Without an emitter the destructor ends the fetcher, which deletes the
  // consumer.
  auto emitter = env.StartThread([this] { Emit(); });
  if (!emitter.ok()) return emitter.error();
  emitter_ = std::move(emitter).value();
  return base::Ok();
}

// The order matters: cancelling wakes the waits in both loops, discarding the channel releases an
// emitter held in Send, and only then can the joins finish. The last join also waits for the
// fetcher's delete request.
LiveMessagesFeed::~LiveMessagesFeed() {
  ctx_->Cancel();
  updates_.CloseAndDiscard();
  if (emitter_.joinable()) emitter_.join();
  if (fetcher_.joinable()) fetcher_.join();
}

std::optional<LiveMessagesUpdate> LiveMessagesFeed::Next() { return updates_.Receive(); }

base::Status LiveMessagesFeed::Outcome() const {
  base::MutexLock lock(failure_mu_);
  if (failure_) return *failure_;
  return base::Ok();
}

void LiveMessagesFeed::DeleteConsumer() {
  auto deleted = jsm_->Request("CONSUMER.DELETE." + stream_ + "." + consumer_);
  // A failed delete is logged and not retried; the inactivity threshold leaves the removal to the
  // server.
  if (!deleted.ok()) log_.Warn("failed to delete the live messages consumer", {logging::Err(deleted.error())});
  if (own_.registry) own_.registry->Remove(own_.connection_id, stream_, consumer_);
}

void LiveMessagesFeed::Fetch() {
  base::Status pulled = PullUntilDone();  // the subscription has ended before the consumer goes
  DeleteConsumer();
  if (!pulled.ok()) {
    base::MutexLock lock(failure_mu_);
    failure_ = pulled.error();
  }
  // Closing comes last, so a reader that gets none from Next() finds the failure already set in
  // Outcome() and the delete already tried.
  updates_.Close();
}

base::Status LiveMessagesFeed::PullUntilDone() {
  natsConnection* conn = jsm_->connection()->raw();
  natsSubscription* raw_sub = nullptr;
  auto inbox = jsm_->connection()->NewInbox();
  // NATS_ERR stands in when no inbox could be made, so both failures share the branch below, which
  // then picks the error that really occurred.
  natsStatus subscribed = inbox.ok() ? natsConnection_SubscribeSync(&raw_sub, conn, inbox->c_str()) : NATS_ERR;
  const natsutil::SubscriptionPtr sub(raw_sub);
  if (subscribed != NATS_OK) {
    base::Error error = inbox.ok() ? natsutil::NatsError(subscribed) : inbox.error();
    log_.Error("Could not subscribe for live messages", {logging::Err(error)});
    return base::Error::Wrap("could not subscribe for messages", error);
  }
  int consecutive_errors = 0;
  while (!ctx_->Done()) {
    auto pulled = PullBatch(sub.get(), *inbox);
    if (pulled.ok()) {
      // A pull that ends without messages is also ok, so a quiet stream does not build up errors.
      consecutive_errors = 0;
      continue;
    }
    ++consecutive_errors;
    log_.Warn("Error fetching batch, will retry",
              {logging::Err(pulled.error()), {"consecutiveErrors", consecutive_errors}});
    if (consecutive_errors >= timing_.max_consecutive_errors) {
      log_.Error("Too many consecutive fetch errors, stopping live messages");
      return base::Error::Wrap("fetching messages failed " + std::to_string(consecutive_errors) + " times in a row",
                               pulled.error());
    }
    // The pause grows by 100 ms for each error in a row. With the default limit of 5 the feed
    // waits 100, 200, 300 and 400 ms and gives up on the fifth error; the 2 s cap cuts in only
    // past 20 errors, under a higher limit.
    const auto pause = std::min<std::chrono::milliseconds>(consecutive_errors * std::chrono::milliseconds(100),
                                                           kMaxErrorPause);
    // True means the context ended during the pause: that is a stop, so the result is Ok despite
    // the errors before it.
    if (ctx_->WaitFor(pause)) break;
  }
  return base::Ok();
}

// Publishes one pull request and reads the answers from the shared inbox. A full batch, a 404 or
// 408, the deadline and a stop all return the count so far, even 0; an error means that a check,
// the publish or a read failed, or that the server sent another status.
base::Result<size_t> LiveMessagesFeed::PullBatch(natsSubscription* sub, const std::string& inbox) {
  const std::string subject = jsm_->ApiSubject("CONSUMER.MSG.NEXT." + stream_ + "." + consumer_);
  // The batch equals the ring size, so one pull cannot by itself push its own first messages out
  // of the ring.
  const std::string body =
      nlohmann::json{{"batch", ring_size_}, {"expires", std::chrono::nanoseconds(timing_.fetch_wait).count()}}
          .dump();
  if (base::Status up = jsm_->connection()->RequireConnected(); !up.ok()) return up.error();
  if (base::Status fits = natsutil::CheckPublishLine({subject, inbox.size(), false, 0, body.size()}); !fits.ok()) {
    return fits.error();
  }
  natsStatus sent = natsConnection_PublishRequest(jsm_->connection()->raw(), subject.c_str(), inbox.c_str(),
                                                  body.data(), static_cast<int>(body.size()));
  if (sent != NATS_OK) return natsutil::PublishError(sent);
  // Half a second beyond the server's own expiry gives its 408 time to arrive, so a quiet pull
  // normally ends by that answer and not by this clock.
  const auto deadline = std::chrono::steady_clock::now() + timing_.fetch_wait + std::chrono::milliseconds(500);
  size_t received = 0;
  while (received < ring_size_ && !ctx_->Done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    natsMsg* raw = nullptr;
    natsStatus s = natsSubscription_NextMsg(&raw, sub, std::min(left, std::chrono::milliseconds(kReadSlice)).count());
    // Only a slice has run out, not the pull: the loop checks the stop and the deadline again.
    if (s == NATS_TIMEOUT) continue;
    if (s != NATS_OK) return natsutil::NatsError(s);
    natsutil::MsgPtr msg(raw);
    const std::string status = StatusOf(msg.get());
    if (status == "100") continue;                      // heartbeat
    if (status == "404" || status == "408") break;      // no messages, or the pull expired
    if (!status.empty()) return base::Error("pull answered " + status + " " + DescriptionOf(msg.get()));
    const char* reply = natsMsg_GetReply(msg.get());
    std::optional<Metadata> metadata = ParseMetadata(reply ? reply : "");
    // Without a sequence the message cannot be placed for Emit, which tells new from old by that
    // number. It is not added to received.
    if (!metadata) {
      log_.Warn("Error getting message metadata, skipping message");
      continue;
    }
    StreamMessage message;
    message.subject = natsMsg_GetSubject(msg.get());
    message.sequence = metadata->sequence;
    message.created = metadata->created;
    message.header = HeaderOf(msg.get());
    // The explicit length keeps zero bytes inside a payload; the empty string stands in for a null
    // data pointer.
    message.data.assign(natsMsg_GetData(msg.get()) ? natsMsg_GetData(msg.get()) : "",
                        static_cast<size_t>(natsMsg_GetDataLength(msg.get())));
    ++received;
    // Held for the push alone, so the emitter never waits on a network read.
    base::MutexLock lock(ring_mu_);
    if (ring_.size() >= ring_size_) ring_.pop_front();
    ring_.push_back(std::move(message));
  }
  return received;
}

// Runs on the emitter thread. last_emitted is local to it and starts empty, so the first update
// takes the whole ring.
void LiveMessagesFeed::Emit() {
  std::optional<uint64_t> last_emitted;
  while (!ctx_->WaitFor(timing_.tick)) {
    std::vector<StreamMessage> fresh;  // newest first
    {
      base::MutexLock lock(ring_mu_);
      // Walks back from the newest and stops at the first message already sent, which works
      // because the ring is in ascending sequence order. With 5 to 9 in the ring and 7 sent last,
      // it takes 9 and 8.
      for (auto it = ring_.rbegin(); it != ring_.rend() && (!last_emitted || it->sequence > *last_emitted); ++it) {
        fresh.push_back(*it);
      }
    }
    if (fresh.empty()) continue;
    last_emitted = fresh.front().sequence;
    // Runs on copies and outside the lock, so a slow transformation does not hold up the fetcher
    // and the ring keeps the messages as received.
    for (StreamMessage& message : fresh) prepare_(message);
    if (!updates_.Send({"prepend", std::move(fresh)})) break;
  }
}

// The feed of a stream's newest messages, prepared as the message pages
// prepare them.
base::Result<std::unique_ptr<LiveMessagesFeed>> MessageService::LiveMessages(const base::ContextPtr& ctx,
                                                                             const std::string& connection_id,
                                                                             const std::string& stream,
                                                                             const LiveMessagesRequest& request) {
  auto loaded = load_stream_(connection_id, stream);
  if (!loaded.ok()) return loaded.error();
  // Checked before a consumer is created, so the caller gets this explanation and not the server's
  // refusal.
  if ((*loaded)->Config().value("retention", "") == "workqueue") {
    return base::Error(kLiveMessagesWorkQueueRefusal, base::ErrorKind::kFailedPrecondition);
  }
  auto jsm = manager_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  auto transform = OpenTransform(ctx, connection_id, stream);
  if (!transform.ok()) return transform.error();
  // std::function needs a copyable target, so the transform is held through a shared pointer,
  // which also keeps it alive as long as the feed's callback.
  auto shared = std::make_shared<Transform>(std::move(*transform));
  // Captures this, so the service must outlive the feeds it hands out.
  LivePrepare prepare = [this, shared, stream](StreamMessage& message) { Prepare(message, false, *shared, stream); };
  return LiveMessagesFeed::Start(env_, ctx, *jsm, stream, request, std::move(prepare), log_, {},
                                 OwnConsumerSlot{own_consumers_, connection_id});
}

}  // namespace zorv::stream
