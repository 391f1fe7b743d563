// DoReqAsync for callers that keep their error handling in values: the
// outcome of a request as a Result, and the test for "nobody answered".
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/error.h"
#include "natsutil/connection.h"
#include "natsutil/request.h"

namespace zorv::natsutil {

// What a finished gather reports: how many replies the callback took.
struct Gathered {
  int replies = 0;
};

// DoReqAsync with the same arguments; ending by time is success.
base::Result<Gathered> Gather(const std::optional<nlohmann::ordered_json>& body, const std::string& subject,
                              int wait_for, std::chrono::nanoseconds max_wait, const ConnectionPtr& conn,
                              const ReplyCallback& callback);

// True when the error itself (not one it wraps) says that no one
// subscribes to the subject.
bool IsNoResponders(const base::Error& error);

}  // namespace zorv::natsutil
