// Pausing and resuming many consumers of one stream, each reported as it
// finishes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "stream/consumer_service.h"

namespace zorv::stream {

inline constexpr size_t kConsumersAtOnce = 50;

// The text of an item that was never started because its socket closed.
inline constexpr char kNotStartedText[] = "not started: the client closed the socket first";

struct BulkConsumerOperationResult {
  std::string consumer_name;
  bool success = false;
  std::string error;
  int64_t duration_ms = 0;
};

using ItemCountCallback = std::function<void(size_t total)>;
using ConsumerResultCallback = std::function<void(const BulkConsumerOperationResult&)>;

struct BulkConsumerTarget {
  std::string connection_id;
  std::string stream;
  // None: every consumer of the stream.
  std::vector<std::string> consumer_names;
};

class BulkConsumers {
 public:
  // root_ctx: ends at shutdown. A started change runs under it, not under
  // the socket's context, so that a client leaving never makes a change that
  // reached the server report as failed. env starts the threads the changes
  // run on.
  BulkConsumers(platform::Env& env, ConsumerService& consumers, logging::Logger log, base::ContextPtr root_ctx)
      : env_(env), consumers_(consumers), log_(std::move(log)), root_ctx_(std::move(root_ctx)) {}

  // ctx: the socket's; once it ends no further consumer is started (those
  // are reported failed with kNotStartedText). Fails, before the info
  // callback, with "failed to get stream consumers: ..." or, after the
  // results, when a change failed in a way that left no result (an
  // exception).
  base::Status Pause(const base::ContextPtr& ctx, const BulkConsumerTarget& target,
                     std::chrono::system_clock::time_point until, bool skip_paused, const ItemCountCallback& info,
                     const ConsumerResultCallback& result);
  base::Status Resume(const base::ContextPtr& ctx, const BulkConsumerTarget& target, const ItemCountCallback& info,
                      const ConsumerResultCallback& result);

 private:
  base::Result<std::vector<ConsumerHandle>> Selected(const base::ContextPtr& ctx, const BulkConsumerTarget& target);
  bool IsPausedNow(const ConsumerHandle& consumer) const;
  base::Status Run(const base::ContextPtr& ctx, const std::vector<ConsumerHandle>& consumers,
           const std::function<base::Status(const ConsumerHandle&)>& operation, const ConsumerResultCallback& result);

  platform::Env& env_;
  ConsumerService& consumers_;
  logging::Logger log_;
  base::ContextPtr root_ctx_;
};

// The result frame: type, consumerName, success, error (when set), durationMs.
nlohmann::ordered_json ConsumerResultFrame(const BulkConsumerOperationResult& result);

}  // namespace zorv::stream
