/*
 * Sends messages with one inbox as their common reply subject and reads the stream's
 * acknowledgements from a subscription on it. The count of unacknowledged messages ties the
 * methods together: a publish raises it, an acknowledgement read lowers it. Callers start, publish
 * repeatedly, then finish, or settle after a failure. The count has no lock, so calls must not
 * overlap.
 */
#include "objectstore/pipelined_publisher.h"

#include <algorithm>

#include "natsutil/control_line.h"

namespace zorv::objectstore {

base::Result<std::unique_ptr<PipelinedPublisher>> PipelinedPublisher::Start(natsutil::ConnectionPtr conn, size_t window,
                                                                            std::chrono::milliseconds ack_timeout,
                                                                            base::ContextPtr context) {
  if (!conn) return base::Error("no active connection");
  auto inbox = conn->NewInbox();
  if (!inbox.ok()) return inbox.error();
  natsSubscription* sub = nullptr;
  if (natsStatus s = natsConnection_SubscribeSync(&sub, conn->raw(), inbox->c_str()); s != NATS_OK) {
    return natsutil::NatsError(s);
  }
  // Acknowledgements are small; the window bounds how many can queue up.
  natsSubscription_SetPendingLimits(sub, -1, -1);
  // A window of 0 is raised to 1: with 0, the first Publish would find 0 >= 0 and wait for an
  // acknowledgement of a message never sent.
  return std::unique_ptr<PipelinedPublisher>(new PipelinedPublisher(
      std::move(conn), std::move(*inbox), sub, std::max<size_t>(window, 1), ack_timeout, std::move(context)));
}

PipelinedPublisher::PipelinedPublisher(natsutil::ConnectionPtr conn, std::string inbox, natsSubscription* sub,
                                       size_t window, std::chrono::milliseconds ack_timeout, base::ContextPtr context)
    : conn_(std::move(conn)),
      inbox_(std::move(inbox)),
      acks_(sub),
      window_(window),
      ack_timeout_(ack_timeout),
      context_(std::move(context)) {}

base::Status PipelinedPublisher::Publish(const std::string& subject, std::string_view data) {
  // With a window of 3 and 3 messages pending, this reads one acknowledgement, leaving 2, and the
  // publish below brings the count back to 3.
  if (base::Status status = AwaitAcksBelow(window_); !status.ok()) return status;
  if (context_ && context_->Done()) return CanceledError("publishing", context_);
  if (base::Status up = conn_->RequireConnected(); !up.ok()) return up;
  // The inbox length counts because the reply subject travels on the same protocol line.
  if (base::Status fits = natsutil::CheckPublishLine({subject, inbox_.size(), false, 0, data.size()}); !fits.ok()) {
    return fits;
  }
  natsStatus s = natsConnection_PublishRequest(conn_->raw(), subject.c_str(), inbox_.c_str(), data.data(),
                                               static_cast<int>(data.size()));
  if (s != NATS_OK) return natsutil::PublishError(s);
  // Counted only once the client accepted the message; counting a failed publish would make later
  // waits expect an acknowledgement that never comes.
  ++pending_;
  return base::Ok();
}

base::Status PipelinedPublisher::Finish() {
  if (natsStatus s = natsConnection_Flush(conn_->raw()); s != NATS_OK) return natsutil::NatsError(s);
  // A limit of 1 means waiting until none is pending.
  return AwaitAcksBelow(1);
}

base::Status PipelinedPublisher::Settle() {
  // While disconnected nothing more reaches the server now, and nothing is
  // acknowledged.
  if (natsConnection_Status(conn_->raw()) != NATS_CONN_STATUS_CONNECTED) {
    return base::Error("not connected to the server", base::ErrorKind::kUnavailable);
  }
  // At least 1 ms, as the library rejects a flush timeout of zero.
  const int flush_ms = static_cast<int>(std::max<int64_t>(ack_timeout_.count(), 1));
  if (natsStatus s = natsConnection_FlushTimeout(conn_->raw(), flush_ms); s != NATS_OK) {
    return natsutil::NatsError(s);
  }
  // Refusals are not checked here, so one cannot end the wait early. With 5 pending and a 2 s
  // time-out, this loop can take up to about 10 s.
  while (pending_ > 0) {
    auto ack = acks_.Next(ack_timeout_, /*context=*/nullptr);
    if (!ack.ok()) return base::Error::Wrap("waiting for the stream's acknowledgement", ack.error());
    --pending_;  // stored or refused, it is accounted for
  }
  return base::Ok();
}

base::Status PipelinedPublisher::AwaitAcksBelow(size_t pending_limit) {
  while (pending_ >= pending_limit) {
    auto ack = acks_.Next(ack_timeout_, context_);
    if (!ack.ok()) return base::Error::Wrap("waiting for the stream's acknowledgement", ack.error());
    // Lowered before the check, so a refused message is not waited for again by Settle.
    --pending_;
    if (base::Status status = CheckPubAck(ack->get()); !status.ok()) return status;
  }
  return base::Ok();
}

}  // namespace zorv::objectstore
