// Short texts of durations for the views.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorv::natsutil {

// The standard duration text: "0s", "400ns", "1.5µs", "12.5ms", "1h2m3.5s",
// with a leading "-" for negative values.
std::string FormatDuration(std::chrono::nanoseconds d);

// Rounds to a multiple of `unit`, halves away from zero.
std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit);

// Short text of a duration: under 1 ms rounded to microseconds, under 1 s
// rounded to milliseconds (both in the standard text), "never" for the
// largest value, else "1y2d3h4m5s"-like forms, "%.2fs" under a minute.
std::string HumanizeDuration(int64_t nanoseconds);
inline std::string HumanizeDuration(std::chrono::nanoseconds d) { return HumanizeDuration(d.count()); }

}  // namespace zorv::natsutil
