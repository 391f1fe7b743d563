// Requests timed on the steady clock: one with a single reply, and one with
// any number of replies that asks every server of a deployment
// ($SYS.REQ...) or every instance of a service at once.
//
// nats.c times its own waits (natsConnection_Request, natsSubscription_NextMsg)
// on the wall clock, so a forward step of that clock (NTP correcting a
// restored virtual machine, a laptop resuming) ends every pending wait at
// once with NATS_TIMEOUT. The requests here keep their deadline on the
// steady clock and wait again when the library gives up early.
#pragma once

#include <nats/nats.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "natsutil/connection.h"
#include "natsutil/owners.h"

namespace zorv::natsutil {

// Called once per reply with its (decompressed) payload, never twice at once.
// An error ends the request with that error.
using ReplyCallback = std::function<base::Status(const std::string& payload)>;

inline constexpr char kSysRequestFailed[] =
    "Server request failed, ensure that the account user has system privileges and appropriate "
    "permissions.";
inline constexpr char kNoRespondersText[] = "nats: no responders available for request";

// Sends body (or "{}" without one) to subject and collects replies:
//  wait_for 0  - until 1.2 s pass without a first reply, or 600 ms after
//                the latest reply;
//  wait_for >0 - until that many replies were handled;
//  wait_for <0 - until max_wait.
// max_wait bounds the whole. Ending by time is success, even without any
// reply. Requests carry "Accept-Encoding: snappy" except the one on
// "$SYS.REQ.SERVER.PING".
base::Status DoReqAsync(const std::optional<nlohmann::ordered_json>& body, const std::string& subject,
                        int wait_for, std::chrono::nanoseconds max_wait, const ConnectionPtr& conn,
                        const ReplyCallback& callback);

// The no-responders error (kind kNoResponders) as the request reports it
// for this subject.
base::Error NoRespondersError(const std::string& subject);

// One wait for the next message of a subscription, as
// natsSubscription_NextMsg waits: up to timeout_ms by the library's timer,
// which a step of the wall clock can end early.
using NextMsgWait = std::function<natsStatus(natsMsg** msg, natsSubscription* sub, int64_t timeout_ms)>;

// The next message of sub before the steady deadline. A NATS_TIMEOUT of
// `wait` before the deadline is waited again; NATS_TIMEOUT comes back only
// once the deadline has passed. Any other status comes back as `wait` gave
// it (NATS_NO_RESPONDERS for the server's no-responders reply).
natsStatus NextMsgBefore(natsMsg** msg, natsSubscription* sub, std::chrono::steady_clock::time_point deadline,
                         const NextMsgWait& wait = natsSubscription_NextMsg);

// A request with one reply, timed on the steady clock. The payload goes out
// as it is, with headers when there are any (no header block otherwise);
// nothing asks for a compressed reply. Its reply subscription is in place
// before the request is sent, so that its interest reaches the server, and
// every route of a cluster, ahead of the request.
// Fails with:
//  - kNotConnected while the client is not connected (nothing is sent);
//  - kInvalidArgument when the protocol line would be too long;
//  - kNoRespondersText, kind kNoResponders, when nobody subscribes;
//  - NatsError(NATS_TIMEOUT) ("Timeout", kTimeout) once timeout has passed
//    on the steady clock;
//  - NatsError(NATS_CONNECTION_DISCONNECTED) (kConnectionLost) when the
//    connection drops, or drops and comes back, before the reply;
//  - NatsError of any other status of the library.
// `wait` is the library's wait; tests put a stand-in there.
base::Result<MsgPtr> Request(const ConnectionPtr& conn, const std::string& subject, std::string_view payload,
                             std::chrono::milliseconds timeout,
                             const std::map<std::string, std::string>& headers = {},
                             const NextMsgWait& wait = natsSubscription_NextMsg);

}  // namespace zorv::natsutil
