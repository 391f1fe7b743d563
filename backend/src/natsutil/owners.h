// Owners of the nats.c objects the code holds for a while: each is destroyed
// with its owner; a subscription is unsubscribed and destroyed.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <memory>

namespace zorv::natsutil {

// Destroys with the library's own function for the type.
template <typename T, void (*Destroy)(T*)>
struct Destroyer {
  void operator()(T* object) const { Destroy(object); }
};
template <typename T, void (*Destroy)(T*)>
using Owned = std::unique_ptr<T, Destroyer<T, Destroy>>;

using MsgPtr = Owned<natsMsg, natsMsg_Destroy>;
using MetaDataPtr = Owned<jsMsgMetaData, jsMsgMetaData_Destroy>;
// The library's JetStream context, for one that is not shared through
// natsutil::JetStreamContext (one with its own acknowledgement handler).
using JsCtxPtr = Owned<jsCtx, jsCtx_Destroy>;
using PubAckPtr = Owned<jsPubAck, jsPubAck_Destroy>;
using KvStorePtr = Owned<kvStore, kvStore_Destroy>;
using KvEntryPtr = Owned<kvEntry, kvEntry_Destroy>;
using KvWatcherPtr = Owned<kvWatcher, kvWatcher_Destroy>;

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
