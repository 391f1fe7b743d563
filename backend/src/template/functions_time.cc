// Time functions: the current local time by layout, and Unix time stamps.
#include <chrono>

#include "template/function_table.h"
#include "template/time_layout.h"

namespace zorv::tmpl {

base::Result<Value> TimeNowRfc3339(const FunctionCall& call) { return Value(FormatMoment(kRfc3339Layout, LocalNow())); }

// The cast to seconds drops the fraction instead of rounding, so the stamp does not run ahead of
// the clock.
base::Result<Value> TimeNowTimestamp(const FunctionCall& call) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return Value(static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
}

// Nanoseconds since 1970 fit a signed 64-bit number until the year 2262.
base::Result<Value> TimeNowTimestampNano(const FunctionCall& call) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return Value(static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

// The layout is read first; if it is not usable as text, its error is returned and nothing is
// formatted.
base::Result<Value> TimeNowFormat(const FunctionCall& call) {
  auto layout = TextArg(call, 0);
  if (!layout.ok()) return layout.error();
  return Value(FormatMoment(*layout, LocalNow()));
}

}  // namespace zorv::tmpl
