// Length limits of the texts the backend stores. A text over its limit is a
// validation error, so that one request cannot store, list and log
// megabytes under a name.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace zorv::errutil {

// Names shown in lists and menus (the web UI's limit for the fields).
inline constexpr size_t kMaxNameLength = 50;
// Any other stored text: URLs, paths, commands, credentials.
inline constexpr size_t kMaxTextLength = 4096;

// A validation error "<field> must be at most <max> characters" when text
// holds more than max characters (Unicode code points).
base::Status CheckTextLength(std::string_view field, std::string_view text, size_t max);

}  // namespace zorv::errutil
