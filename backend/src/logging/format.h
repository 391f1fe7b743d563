// Pieces of the console and JSON line formats shared by the sinks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "logging/logger.h"

namespace zorv::logging {

// The fields in console order: "error" first, the others by name (stable,
// so repeated names keep the order they were added in).
std::vector<const Field*> SortedFields(const Fields& fields);

// A field value as the console line shows it: strings bare unless they hold
// spaces, quotes, backslashes, '=' or control characters (then quoted and
// escaped), other values as compact JSON.
std::string ConsoleValue(const nlohmann::json& value);

// Compact JSON text; invalid UTF-8 is replaced rather than failing.
std::string JsonText(const nlohmann::json& value);

}  // namespace zorv::logging
