// The JSON views of the UI settings. The view state's own view is in
// uisettings/view_state.h.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zorv::uisettings {

// The `value` of a SettingRequestResponse body {key, value}; `key` is read
// only for its type. Null reads as an empty value.
base::Result<std::string> SettingValueFromJSON(const nlohmann::ordered_json& body);

// A setting value as its answer carries it: one JSON string, HTML escaped.
std::string SettingValueText(const std::string& value);

}  // namespace zorv::uisettings
