// Reading fields of a decoded request body. Clients may spell keys in any
// case: a key that matches the field name exactly wins, otherwise the first
// key equal to it without regard to ASCII case is used.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace zorv::httputil {

// The value of the field, or nullptr when the value is not an object or no
// key matches.
const nlohmann::ordered_json* FindField(const nlohmann::ordered_json& object, std::string_view name);
const nlohmann::json* FindField(const nlohmann::json& object, std::string_view name);

}  // namespace zorv::httputil
