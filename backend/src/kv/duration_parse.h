// Duration text in bucket configurations: "90s", "1h30m", "1.5h", "-2m",
// "0", with the units ns, us (µs), ms, s, m and h.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"

namespace zorv::kv {

// Errors read `time: invalid duration "x"`, `time: missing unit in duration
// "x"` and `time: unknown unit "u" in duration "x"`.
base::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace zorv::kv
