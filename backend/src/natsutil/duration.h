// Short texts of durations for the views.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorv::natsutil {

// Rounds to a multiple of `unit`, halves away from zero.
std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit);

// Short text of a duration: under 1 ms rounded to microseconds, under 1 s
// rounded to milliseconds (both as base::DurationText writes them), "never" for the
// largest value, else "1y2d3h4m5s"-like forms, "%.2fs" under a minute.
std::string HumanizeDuration(int64_t nanoseconds);
inline std::string HumanizeDuration(std::chrono::nanoseconds d) { return HumanizeDuration(d.count()); }

}  // namespace zorv::natsutil
