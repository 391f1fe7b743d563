// Parsing of whole decimal numbers as error texts and versions write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv::base {

// A whole decimal number with an optional '+' or '-' sign that fits 64 bits;
// nothing for anything else (blanks included).
std::optional<int64_t> ParseInt64(std::string_view text);

// A whole decimal number of digits only (no sign) that fits 64 bits
// unsigned; nothing for anything else.
std::optional<uint64_t> ParseUint64(std::string_view text);

}  // namespace zorv::base
