/*
 * Pauses or resumes a chosen set of one stream's consumers and hands the outcome of each to a
 * callback. Pause and Resume both resolve the target to handles with Selected, announce how many
 * there are, and pass the list with a one-consumer operation to Run, which times the operation and
 * builds the results. Failing to list the consumers ends the call before anything is announced,
 * while a consumer that cannot be changed only yields a failed result and does not stop the
 * others. ConsumerResultFrame turns such a result into the JSON sent to the client.
 */
#include "stream/bulk_consumers.h"

#include <algorithm>
#include <set>

#include "base/bounded_run.h"
#include "connection/jsm.h"
#include "platform/thread_starter.h"

namespace zorv::stream {
namespace {

// The steady clock keeps a change of the system time from making a duration negative. Parts of a
// millisecond are cut off, so 1.9 ms is reported as 1.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

nlohmann::ordered_json ConsumerResultFrame(const BulkConsumerOperationResult& result) {
  nlohmann::ordered_json frame;
  frame["type"] = "result";
  frame["consumerName"] = result.consumer_name;
  frame["success"] = result.success;
  if (!result.error.empty()) frame["error"] = result.error;
  frame["durationMs"] = result.duration_ms;
  return frame;
}

// Names the stream does not have are dropped without a result, and a name given twice counts once:
// names a, a, x on a stream with a and b select just a. The order is that of the service's list,
// not of the request.
base::Result<std::vector<ConsumerHandle>> BulkConsumers::Selected(const base::ContextPtr& ctx,
                                                                  const BulkConsumerTarget& target) {
  auto all = consumers_.GetStreamConsumers(ctx, target.connection_id, target.stream);
  if (!all.ok()) return base::Error::Wrap("failed to get stream consumers", all.error());
  if (target.consumer_names.empty()) return std::move(*all);
  const std::set<std::string> wanted(target.consumer_names.begin(), target.consumer_names.end());
  std::vector<ConsumerHandle> kept;
  for (ConsumerHandle& consumer : *all) {
    if (wanted.count(consumer.name) > 0) kept.push_back(std::move(consumer));
  }
  return kept;
}

// Asks the server afresh; a missing or non-numeric pause_remaining counts as not paused.
bool BulkConsumers::IsPausedNow(const ConsumerHandle& consumer) const {
  auto info = consumer.jsm->Request("CONSUMER.INFO." + consumer.stream + "." + consumer.name);
  if (!info.ok()) {
    log_.Warn("could not get consumer info to check if paused, skipping check for this consumer",
              {{"consumer", consumer.name}, logging::Err(info.error())});
    return true;  // left out, as the warning says
  }
  auto remaining = info->find("pause_remaining");
  return remaining != info->end() && remaining->is_number() && remaining->get<double>() > 0;
}

// An item once started runs to its end, so that its result tells what
// happened on the server.
base::Status BulkConsumers::Run(const base::ContextPtr& ctx, const std::vector<ConsumerHandle>& consumers,
                                const std::function<base::Status(const ConsumerHandle&)>& operation,
                                const ConsumerResultCallback& result) {
  return base::RunBounded(
      platform::StartsThreadsWith(env_), consumers.size(), kConsumersAtOnce, ctx,
      [&](size_t i) {
        // Taken inside the item, so the time spent waiting for a free slot is not part of the
        // duration.
        const auto start = std::chrono::steady_clock::now();
        base::Status done = operation(consumers[i]);
        result({consumers[i].name, done.ok(), done.ok() ? "" : done.error().message(), MillisecondsSince(start)});
      },
      [&](size_t i) {
        // Items that never started still get a result, so the client can match the results against
        // the announced count.
        log_.Warn("Consumer not handled: the client closed the socket first", {{"consumer", consumers[i].name}});
        result({consumers[i].name, false, kNotStartedText, 0});
      });
}

base::Status BulkConsumers::Pause(const base::ContextPtr& ctx, const BulkConsumerTarget& target,
                                  std::chrono::system_clock::time_point until, bool skip_paused,
                                  const ItemCountCallback& info, const ConsumerResultCallback& result) {
  auto selected = Selected(ctx, target);
  if (!selected.ok()) return selected.error();
  std::vector<ConsumerHandle> consumers = std::move(*selected);
  if (skip_paused) {
    // This filter sends one request per consumer, one after another, before the count is
    // announced, so the total covers only what will really be attempted.
    std::erase_if(consumers, [this](const ConsumerHandle& c) { return IsPausedNow(c); });
  }
  info(consumers.size());
  // The zero has been announced by now, so the client learns that nothing was left to pause.
  if (consumers.empty()) return base::Ok();
  log_.Info("Bulk pausing consumers streaming", {{"connectionID", target.connection_id},
                                                 {"streamName", target.stream},
                                                 {"consumerCount", consumers.size()}});
  return Run(ctx, consumers, [&](const ConsumerHandle& c) {
    return consumers_.PauseStreamConsumer(root_ctx_, target.connection_id, target.stream, c.name, until);
  }, result);
}

base::Status BulkConsumers::Resume(const base::ContextPtr& ctx, const BulkConsumerTarget& target,
                                   const ItemCountCallback& info, const ConsumerResultCallback& result) {
  auto selected = Selected(ctx, target);
  if (!selected.ok()) return selected.error();
  info(selected->size());
  log_.Info("Bulk resuming consumers streaming", {{"connectionID", target.connection_id},
                                                  {"streamName", target.stream},
                                                  {"consumerCount", selected->size()}});
  return Run(ctx, *selected, [&](const ConsumerHandle& c) {
    return consumers_.ResumeStreamConsumer(root_ctx_, target.connection_id, target.stream, c.name);
  }, result);
}

}  // namespace zorv::stream
