// Small owners of nats.c messages and synchronous subscriptions, and the
// JetStream publish acknowledgement.
#pragma once

#include <nats/nats.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "natsutil/owners.h"

namespace zorv::objectstore {

using natsutil::MsgPtr;

std::string_view MsgData(const natsMsg* msg);

// A synchronous subscription, unsubscribed and destroyed with its owner.
class SyncSubscription {
 public:
  explicit SyncSubscription(natsSubscription* sub) : sub_(sub) {}
  SyncSubscription(const SyncSubscription&) = delete;
  SyncSubscription& operator=(const SyncSubscription&) = delete;

  // The next message within timeout. Looks at the context at least every
  // 100 ms and fails with kCancelled once it has ended.
  base::Result<MsgPtr> Next(std::chrono::milliseconds timeout, const base::ContextPtr& context) const;
  natsSubscription* raw() const { return sub_.get(); }

 private:
  natsutil::SubscriptionPtr sub_;
};

// An ordered consumer of the stream's messages on subject: no acks, in
// stream order, recreated by the library when a message goes missing.
base::Result<std::unique_ptr<SyncSubscription>> SubscribeOrdered(const natsutil::JetStreamContextPtr& js,
                                                                 const std::string& stream, const std::string& subject,
                                                                 jsDeliverPolicy policy);

// The error of a context that ended during `what`.
base::Error CanceledError(const std::string& what, const base::ContextPtr& context);

// Checks a JetStream publish acknowledgement: {"stream":...,"seq":...} or
// {"error":{...}}; a reply without payload means no stream took the message.
base::Status CheckPubAck(const natsMsg* reply);

// Publishes data with headers to a stream and waits for its acknowledgement.
base::Status PublishAndWait(const natsutil::ConnectionPtr& conn, const std::string& subject, std::string_view data,
                            const std::map<std::string, std::string>& headers, std::chrono::milliseconds timeout);

}  // namespace zorv::objectstore
