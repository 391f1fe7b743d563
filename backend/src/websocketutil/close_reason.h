// The reason text of a close frame.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorv::websocketutil {

// What a close frame can carry as its reason.
inline constexpr size_t kMaxCloseReasonBytes = 123;

// The text as a close frame can carry it: a longer text is cut at a character
// boundary and "..." appended.
std::string FitCloseReason(std::string_view text);

}  // namespace zorv::websocketutil
