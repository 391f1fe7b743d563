/*
 * Parses duration text such as "1h30m" or "-1.5s" into nanoseconds. After an optional sign, each
 * turn of the loop takes one number and its unit and adds them to an unsigned total, and the sign
 * is applied at the end. Units may come in any order and repeat: "1h30m" is 3600 s + 1800 s, or
 * 5400000000000 ns.
 */
#include "testingclient/duration.h"

#include <cstdint>
#include <limits>
#include <string>

#include "base/ascii.h"

namespace zorv::testingclient {
namespace {

struct Unit {
  std::string_view name;
  uint64_t nanoseconds;
};

constexpr Unit kUnits[] = {
    {"ns", 1},       {"us", 1000},         {"\xC2\xB5s", 1000},   {"\xCE\xBCs", 1000},
    {"ms", 1000000}, {"s", 1000000000ULL}, {"m", 60000000000ULL}, {"h", 3600000000000ULL},
};

base::Error Invalid(std::string_view what, std::string_view text) {
  return base::Error("time: " + std::string(what) + " duration " + base::Quote(text),
                     base::ErrorKind::kInvalidArgument);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

base::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const std::string_view original = text;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Zero is the one number allowed without a unit, also as "+0" or "-0"; "5" fails with a missing
  // unit.
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return Invalid("invalid", original);
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t total = 0;
  while (!text.empty()) {
    if (!(IsDigit(text[0]) || text[0] == '.')) return Invalid("invalid", original);
    uint64_t whole = 0;
    size_t i = 0;
    bool any_digit = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      any_digit = true;
      // Checked before multiplying, so whole * 10 + 9 still fits in kMax.
      if (whole > (kMax - 9) / 10) return Invalid("invalid", original);
      whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    double fraction = 0;
    if (i < text.size() && text[i] == '.') {
      ++i;
      double scale = 0.1;
      for (; i < text.size() && IsDigit(text[i]); ++i) {
        any_digit = true;
        fraction += scale * (text[i] - '0');
        scale /= 10;
      }
    }
    // ".5s" and "5.s" are accepted, a lone "." is not.
    if (!any_digit) return Invalid("invalid", original);
    text.remove_prefix(i);
    size_t unit_end = 0;
    while (unit_end < text.size() && !IsDigit(text[unit_end]) && text[unit_end] != '.') ++unit_end;
    if (unit_end == 0) return Invalid("missing unit in", original);
    const std::string_view unit_text = text.substr(0, unit_end);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unit_text) unit = &candidate;
    }
    if (unit == nullptr) {
      return base::Error("time: unknown unit " + base::Quote(unit_text) + " in duration " + base::Quote(original),
                         base::ErrorKind::kInvalidArgument);
    }
    text.remove_prefix(unit_end);
    if (whole > kMax / unit->nanoseconds) return Invalid("invalid", original);
    // The fraction is cut to whole nanoseconds: "1.5us" gives 1000 + 500, "0.5ns" gives 0. It adds
    // about one unit at most, so the unsigned sum cannot wrap before the next check.
    uint64_t part =
        whole * unit->nanoseconds + static_cast<uint64_t>(fraction * static_cast<double>(unit->nanoseconds));
    if (part > kMax - total) return Invalid("invalid", original);
    total += part;
  }
  // total is at most kMax, so both the cast and the negation fit.
  const int64_t value = static_cast<int64_t>(total);
  return std::chrono::nanoseconds(negative ? -value : value);
}

}  // namespace zorv::testingclient
