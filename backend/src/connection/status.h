// Helpers of the status views.
#pragma once

#include <chrono>

namespace zorv::connection {

// Round-trip time in milliseconds as the status view shows it: rounded to
// the nearest 10 µs (halves away from zero), cut to whole microseconds.
double RttMilliseconds(std::chrono::nanoseconds rtt);

}  // namespace zorv::connection
