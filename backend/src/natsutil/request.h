// A request with any number of replies: asks every server of a deployment
// ($SYS.REQ...) or every instance of a service at once.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/error.h"
#include "natsutil/connection.h"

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

}  // namespace zorv::natsutil
