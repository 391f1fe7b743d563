// Writes a moment by a layout in reference-moment notation: the layout
// shows how Monday, 2 January 2006, 15:04:05 in the zone -07:00 named MST
// would look, and every recognised element is replaced by that element of
// the given moment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorv::tmpl {

struct Moment {
  int year, month, day;       // month 1-12, day 1-31
  int hour, minute, second;
  int64_t nanosecond;
  int weekday;                // 0 = Sunday
  int year_day;               // 1-366
  int offset_seconds;         // east of UTC
  std::string zone_name;      // e.g. "CET"; empty when unknown
};

inline constexpr std::string_view kRfc3339Layout = "2006-01-02T15:04:05Z07:00";

std::string FormatMoment(std::string_view layout, const Moment& moment);

// The current local time.
Moment LocalNow();

}  // namespace zorv::tmpl
