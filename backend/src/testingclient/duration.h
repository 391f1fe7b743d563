// Durations as manifests write them: one or more groups of a decimal number
// (optionally with a fraction) and a unit among ns, us, µs, ms, s, m, h,
// such as "1m30s" or "500ms"; a leading sign is read too.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"

namespace zorv::testingclient {

// Errors read "time: invalid duration \"x\"", "time: missing unit in
// duration \"5\"", "time: unknown unit \"d\" in duration \"5d\"".
base::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace zorv::testingclient
