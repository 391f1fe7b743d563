// Reading members of JSON documents written by other programs (servers,
// configuration files), where a missing member and a member of another type
// both mean the value was not given.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorv::base {

// The member's text, or "" when `object` is no object or holds no string
// under `key`.
std::string StringMember(const nlohmann::json& object, std::string_view key);

}  // namespace zorv::base
