// What the connected user may know about its own account: JetStream usage
// and limits, the largest payload, and on servers 2.10 and newer the user's
// identity and permissions.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/error.h"
#include "logging/logger.h"
#include "natsutil/connection.h"

namespace zorv::accountinfo {

struct AccountInfoWithUserInfo {
  std::optional<nlohmann::json> user_info;     // "data" of $SYS.REQ.USER.INFO
  std::optional<nlohmann::json> account_info;  // the $JS.API.INFO reply
  int64_t max_message_payload = 0;
};

// Servers before 2.10 cannot answer $SYS.REQ.USER.INFO; a version that
// cannot be read is asked anyway.
bool IsUserInfoSupported(const std::string& server_version);

// Collects the record over a work connection. ask_user_info: send the
// $SYS.REQ.USER.INFO request (1 s) — the handler asks when the server
// supports it.
base::Result<AccountInfoWithUserInfo> CollectAccountInfo(const natsutil::ConnectionPtr& conn,
                                                         bool ask_user_info, const logging::Logger& log);

}  // namespace zorv::accountinfo
