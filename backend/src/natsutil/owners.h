// Owners of the nats.c objects the code holds for a while: a message is
// destroyed with its owner; a subscription is unsubscribed and destroyed.
#pragma once

#include <nats/nats.h>

#include <memory>

namespace zorv::natsutil {

struct MsgDeleter {
  void operator()(natsMsg* msg) const { natsMsg_Destroy(msg); }
};
using MsgPtr = std::unique_ptr<natsMsg, MsgDeleter>;

struct SubscriptionDeleter {
  void operator()(natsSubscription* sub) const {
    natsSubscription_Unsubscribe(sub);
    natsSubscription_Destroy(sub);
  }
};
using SubscriptionPtr = std::unique_ptr<natsSubscription, SubscriptionDeleter>;

}  // namespace zorv::natsutil
