/*
 * Samples a stream's state at an interval on a thread of its own and hands on a sample when the
 * state or the shown rates change. MessageService::LiveTraffic supplies the reader that fetches
 * the state; Sample compares each result with the last one handed on and sends through a channel
 * to Next(). A read that fails twice produces one last sample with the error and ends the feed.
 * Destroying the feed cancels its context and waits for the thread.
 */
#include "stream/live_traffic.h"

namespace zorv::stream {
namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(10);
constexpr int kReadAttempts = 2;

// A missing key, a non-integer or a negative number counts as 0, so an absent field and an
// explicit 0 compare as equal.
uint64_t Number(const nlohmann::json& state, const char* key) {
  auto value = state.find(key);
  return value != state.end() && value->is_number_integer() && *value >= 0 ? value->get<uint64_t>() : 0;
}

// A purge can shrink the counts: 50 to 20 gives 0, where a plain unsigned subtraction would wrap
// to a huge number.
uint64_t Growth(uint64_t before, uint64_t after) { return after > before ? after - before : 0; }

}  // namespace

// Only these fields count as a change; a difference elsewhere in the state, such as in a
// timestamp, does not cause a sample.
bool TrafficStateChanged(const nlohmann::json& before, const nlohmann::json& after) {
  for (const char* key : {"messages", "bytes", "first_seq", "last_seq", "consumer_count", "num_subjects",
                          "num_deleted"}) {
    if (Number(before, key) != Number(after, key)) return true;
  }
  return false;
}

LiveTrafficFeed::LiveTrafficFeed(const base::ContextPtr& ctx, StateReader read_state,
                                 std::chrono::milliseconds interval, logging::Logger log)
    : ctx_(base::Context::WithCancel(ctx)),
      read_state_(std::move(read_state)),
      interval_(interval),
      log_(std::move(log)) {}

base::Result<std::unique_ptr<LiveTrafficFeed>> LiveTrafficFeed::Start(platform::Env& env, const base::ContextPtr& ctx,
                                                                      StateReader read_state,
                                                                      std::chrono::milliseconds interval,
                                                                      logging::Logger log) {
  std::unique_ptr<LiveTrafficFeed> feed(new LiveTrafficFeed(ctx, std::move(read_state), interval, std::move(log)));
  // The raw pointer stays valid when the unique_ptr is moved to the caller, and the destructor
  // joins the thread before the object goes.
  auto sampler = env.StartThread([raw = feed.get()] { raw->Sample(); });
  if (!sampler.ok()) return base::Error::Wrap("failed to start live traffic", sampler.error());
  feed->sampler_ = std::move(sampler).value();
  return feed;
}

// Cancelling ends the waits and discarding the channel releases a blocked Send; without both, the
// join could hang. A read in progress is still waited for.
LiveTrafficFeed::~LiveTrafficFeed() {
  ctx_->Cancel();
  samples_.CloseAndDiscard();
  if (sampler_.joinable()) sampler_.join();
}

std::optional<TrafficSample> LiveTrafficFeed::Next() { return samples_.Receive(); }

// Makes up to two reads 10 ms apart and returns the first success, else the last error. A stop
// during the pause skips the second read and returns the first one's error.
base::Result<nlohmann::json> LiveTrafficFeed::ReadWithRetry() {
  base::Result<nlohmann::json> state = base::Error("no read");
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (attempt > 0 && ctx_->WaitFor(kRetryPause)) break;
    state = read_state_();
    if (state.ok()) return state;
    log_.Error("Could not get stream state for stats", {logging::Err(state.error())});
  }
  log_.Error("Error getting stream state", {logging::Err(state.error())});
  return state;
}

void LiveTrafficFeed::Sample() {
  log_.Info("Starting traffic stats");
  // This first read is only the baseline and is not sent, so a stream without changes yields no
  // samples at all.
  auto previous = ReadWithRetry();
  if (!previous.ok()) {
    // No state has ever been read, so the sample goes out without one.
    samples_.Send({std::nullopt, 0, 0, previous.error().message()});
    samples_.Close();
    return;
  }
  nlohmann::json last = std::move(*previous);
  // The rates the view shows now: those of the last sample handed on.
  uint64_t shown_msgs_rate = 0;
  uint64_t shown_bytes_rate = 0;
  // WaitFor returns true once the context ends, so the interval also serves as the stop check.
  while (!ctx_->WaitFor(interval_)) {
    auto state = ReadWithRetry();
    // Checked before the result is used, so a read cut short by a stop is not reported as a
    // failure.
    if (ctx_->Done()) break;
    if (!state.ok()) {
      // Repeats the last known state with zero rates, so the view keeps its figures while it shows
      // the error.
      samples_.Send({last, 0, 0, state.error().message()});
      break;
    }
    TrafficSample sample{*state, Growth(Number(last, "messages"), Number(*state, "messages")),
                         Growth(Number(last, "bytes"), Number(*state, "bytes")), ""};
    // Once the traffic stops the state stays the same, but the rates fall to
    // zero: that is a change the view must see.
    const bool rates_changed =
        sample.msgs_per_second != shown_msgs_rate || sample.bytes_per_second != shown_bytes_rate;
    // If messages go from 100 to 140, a sample with 40 is sent. If the next read still has 140,
    // the state is unchanged but the rate falls from 40 to 0, so that is sent too; the read after
    // that changes neither and is skipped.
    if (!TrafficStateChanged(last, *state) && !rates_changed) continue;
    shown_msgs_rate = sample.msgs_per_second;
    shown_bytes_rate = sample.bytes_per_second;
    // Moved only after the sample has taken its own copy of the state and the growth has been
    // worked out from the old one.
    last = std::move(*state);
    if (!samples_.Send(std::move(sample))) break;
  }
  samples_.Close();
}

}  // namespace zorv::stream

#include "stream/message_service.h"

namespace zorv::stream {

base::Result<std::unique_ptr<LiveTrafficFeed>> MessageService::LiveTraffic(const base::ContextPtr& ctx,
                                                                           const std::string& connection_id,
                                                                           const std::string& stream,
                                                                           std::chrono::milliseconds interval) {
  if (ctx->Done()) return base::Error(ctx->Err());
  auto jsm = manager_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  // Only success matters here: a stream that cannot be loaded fails the call at once, and the
  // loaded value is not used further.
  auto loaded = load_stream_(connection_id, stream);
  if (!loaded.ok()) return loaded.error();
  // Captures copies and not this, because the reader runs on the sampler thread after this call
  // has returned.
  StateReader read_state = [jsm = *jsm, stream, connection_id,
                             own = own_consumers_]() -> base::Result<nlohmann::json> {
    auto info = jsm->Request("STREAM.INFO." + stream);
    if (!info.ok()) return info.error();
    auto state = info->find("state");
    if (state == info->end() || !state->is_object()) return base::Error("stream information without a state");
    // Applied before the state is compared, so the backend's own temporary consumers are not meant
    // to show up as a change in consumer_count.
    if (own) own->DiscountState(connection_id, stream, *state);
    return *state;
  };
  return LiveTrafficFeed::Start(env_, ctx, std::move(read_state), interval, log_.With("stream", stream));
}

}  // namespace zorv::stream
