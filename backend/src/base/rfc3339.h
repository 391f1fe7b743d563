// RFC 3339 time texts, the one form the API and the log records use:
// "2024-03-01T16:00:00.5+02:00", "2024-03-01T14:00:00Z".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::base {

enum class TimeZone { kLocal, kUtc };
enum class Fraction {
  kNanoseconds,  // up to nine digits, trailing zeros dropped, none for whole seconds
  kNone,         // whole seconds, the fraction cut off
};

// The time in the given zone with its UTC offset as "+hh:mm" or "-hh:mm",
// "Z" when the offset is zero.
std::string FormatRfc3339(std::chrono::system_clock::time_point time, TimeZone zone = TimeZone::kLocal,
                          Fraction fraction = Fraction::kNanoseconds);

// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction of one or more digits
// (those past nine are dropped) and "Z" or an offset "+hh:mm"/"-hh:mm";
// 'T' and 'Z' in either case. Fields out of range (including a day the month
// does not have) and anything after the offset are errors.
Result<std::chrono::system_clock::time_point> ParseRfc3339(std::string_view text);

}  // namespace zorv::base
