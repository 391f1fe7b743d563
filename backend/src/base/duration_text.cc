/*
 * Renders a signed nanosecond count as text by taking its magnitude, choosing a unit from its size
 * and putting the sign back last. The arithmetic is on unsigned integers throughout, so no digit
 * is lost to rounding.
 */
#include "base/duration_text.h"

#include <cstdint>

namespace zorv::base {
namespace {

// "<whole>[.<fraction>]" of value / 10^digits, trailing fraction zeros dropped.
std::string FixedPoint(uint64_t value, int digits) {
  uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string text = std::to_string(value / scale);
  std::string fraction = std::to_string(value % scale);
  // Puts back the leading zeros to_string leaves out: 1050 with 3 digits splits into "1" and "50",
  // which becomes "050" and then, trimmed, "1.05".
  fraction.insert(0, digits - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds duration) {
  const int64_t count = duration.count();
  if (count == 0) return "0s";
  const bool negative = count < 0;
  // Unsigned so that the most negative value has a magnitude too.
  const uint64_t ns = negative ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string text;
  if (ns < 1000) {
    text = std::to_string(ns) + "ns";
  } else if (ns < 1000'000) {
    text = FixedPoint(ns, 3) + "µs";
  } else if (ns < 1000'000'000) {
    text = FixedPoint(ns, 6) + "ms";
  } else {
    constexpr uint64_t kSecond = 1000'000'000;
    const uint64_t hours = ns / (3600 * kSecond);
    const uint64_t minutes = ns / (60 * kSecond) % 60;
    // Whole seconds and fraction stay together here: 62500000000 ns leaves 2500000000, printed as
    // "2.5" after "1m".
    const uint64_t seconds_ns = ns % (60 * kSecond);
    if (hours > 0) text += std::to_string(hours) + "h";
    if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
    text += FixedPoint(seconds_ns, 9) + "s";
  }
  return negative ? "-" + text : text;
}

}  // namespace zorv::base
