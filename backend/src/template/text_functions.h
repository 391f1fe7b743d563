// Text helpers shared by the engine's text functions and the built-ins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "template/value.h"

namespace zorv::tmpl {

// The text repeated count times; a negative count or a result beyond the
// text limit is an error naming the function.
base::Result<Value> RepeatText(std::string_view function, std::string_view text, int64_t count);

// Replaces the first `limit` occurrences of old (all when limit < 0); an
// empty old matches before every character and at the end.
base::Result<Value> ReplaceText(std::string_view function, std::string_view text, std::string_view old,
                                std::string_view replacement, int64_t limit);

std::string TrimSpace(std::string_view text);

std::string Base64Encode(std::string_view bytes);
// Standard alphabet with padding; nothing for anything else.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace zorv::tmpl
