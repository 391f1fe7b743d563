// The short text of an elapsed time used in headers and log records:
// "0s", "850ns", "1.5µs", "12.345ms", "1h2m3.5s", "-2m0s".
#pragma once

#include <chrono>
#include <string>

namespace zorv::base {

// Below 1µs whole nanoseconds; below 1ms microseconds; below 1s milliseconds;
// otherwise hours (when non-zero), minutes (when hours are present or minutes
// are non-zero) and seconds. Fractions drop trailing zeros and a bare point.
std::string DurationText(std::chrono::nanoseconds duration);

}  // namespace zorv::base
