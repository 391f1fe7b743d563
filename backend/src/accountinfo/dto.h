// The JSON view of the account information, keys in the API's order.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "accountinfo/account_info.h"

namespace zorv::accountinfo {

// AccountInfoWithUserInfoDTO: the user's information when the server gave
// it, the account's, and the largest payload the server takes.
nlohmann::ordered_json AccountInfoWithUserInfoToDTO(const AccountInfoWithUserInfo& info);

// "" for zero, else now + d in local time as RFC 3339 without fractions.
std::string ConvertDurationToString(std::chrono::nanoseconds d);

}  // namespace zorv::accountinfo
