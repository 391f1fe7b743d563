// Publishes a run of messages to a stream with a bounded number of them
// waiting for their acknowledgement, so that an upload streams at the
// connection's pace without one round trip per chunk.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "natsutil/connection.h"
#include "objectstore/nats_messages.h"

namespace zorv::objectstore {

class PipelinedPublisher {
 public:
  static base::Result<std::unique_ptr<PipelinedPublisher>> Start(natsutil::ConnectionPtr conn, size_t window,
                                                                 std::chrono::milliseconds ack_timeout,
                                                                 base::ContextPtr context);

  // Waits until fewer than `window` messages are unacknowledged, then
  // publishes. Fails with the first refused acknowledgement, a timeout or
  // the end of the context.
  base::Status Publish(const std::string& subject, std::string_view data);
  // Waits for every acknowledgement.
  base::Status Finish();
  // After a failure or the end of the context: sends what the client still
  // buffers and waits for the acknowledgement of every message published,
  // refused ones included, so that a purge sent next finds each stored
  // message there. Not cut short by the context; each acknowledgement is
  // waited for up to the acknowledgement time-out.
  base::Status Settle();

 private:
  PipelinedPublisher(natsutil::ConnectionPtr conn, std::string inbox, natsSubscription* sub, size_t window,
                     std::chrono::milliseconds ack_timeout, base::ContextPtr context);
  base::Status AwaitAcksBelow(size_t pending_limit);

  natsutil::ConnectionPtr conn_;
  std::string inbox_;
  SyncSubscription acks_;
  size_t window_;
  std::chrono::milliseconds ack_timeout_;
  base::ContextPtr context_;
  size_t pending_ = 0;
};

}  // namespace zorv::objectstore
