// The changes of a bucket from now on: an ordered consumer that delivers
// only new entries of the keys matching a filter. The NATS client's own
// watcher always begins with the present values, so this one is built on
// the consumer directly.
#pragma once

#include <nats/nats.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "kv/entry.h"
#include "natsutil/jetstream_context.h"
#include "natsutil/owners.h"

namespace zorv::kv {

class KeyWatch {
 public:
  // The filter is checked first (ValidateKeyFilter).
  static base::Result<std::unique_ptr<KeyWatch>> Start(const natsutil::JetStreamContextPtr& js,
                                                       const std::string& bucket, const std::string& filter);
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  // The next change, nothing when none came within the timeout, an error
  // when the subscription has ended. One caller at a time.
  base::Result<std::optional<Entry>> Next(std::chrono::milliseconds timeout);
  // Ok while the connection to the server is up; the subscription outlasts
  // an outage, and changes come again once the client has reconnected.
  base::Status Connected() const;

 private:
  KeyWatch(natsutil::JetStreamContextPtr js, std::string bucket, natsSubscription* sub);
  natsutil::JetStreamContextPtr js_;
  std::string bucket_;
  natsutil::SubscriptionPtr sub_;  // ends before the context it came from
};

}  // namespace zorv::kv
