// Duration texts as users write them in bucket settings and manifests: one
// or more groups of a decimal number (with an optional fraction) and a unit
// among ns, us (µs), ms, s, m, h, such as "90s", "1h30m", "1.5h" or "500ms";
// a leading sign is read too, and "0" needs no unit.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"

namespace zorv::base {

// The value in nanoseconds, computed exactly: a fraction counts to the
// nanosecond it reaches, truncated ("0.036h" is 129600000000 ns). Anything
// from the most negative to the most positive 64-bit count is accepted.
// Errors read `time: invalid duration "x"`, `time: missing unit in duration
// "x"` and `time: unknown unit "u" in duration "x"`.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace zorv::base
