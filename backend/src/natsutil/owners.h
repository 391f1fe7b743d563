// Owners of the nats.c objects the code holds for a while: a message is
// destroyed with its owner; a subscription is unsubscribed and destroyed.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <memory>

namespace zorv::natsutil {

struct MsgDeleter {
  void operator()(natsMsg* msg) const { natsMsg_Destroy(msg); }
};
using MsgPtr = std::unique_ptr<natsMsg, MsgDeleter>;

// With the connection given, the destroy waits for one round trip after the
// unsubscribe. The nats.c release installed here can touch a subscription
// destroyed while its read loop is still delivering a message for it (a
// crash, seen when a snapshot still streaming was stopped). The read loop
// handles the PONG only after that message, and after the unsubscribe no
// later message finds the subscription. Worth it where the server may still
// be sending.
struct SubscriptionDeleter {
  natsConnection* nc = nullptr;

  void operator()(natsSubscription* sub) const {
    natsSubscription_Unsubscribe(sub);
    if (nc != nullptr) natsConnection_FlushTimeout(nc, kFlushMillis);
    natsSubscription_Destroy(sub);
  }

  static constexpr int64_t kFlushMillis = 2000;
};
using SubscriptionPtr = std::unique_ptr<natsSubscription, SubscriptionDeleter>;

}  // namespace zorv::natsutil
