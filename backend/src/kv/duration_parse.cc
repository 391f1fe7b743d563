/*
 * Parses a signed run of number and unit pairs into nanoseconds. Each turn of the loop takes whole
 * digits, an optional fraction and a unit off the front of a string view, scales them and adds
 * them to an unsigned total. The sign is set aside at the start and applied last, because the
 * negative range reaches one nanosecond further than the positive one.
 */
#include "kv/duration_parse.h"

#include <cstdint>
#include <map>
#include <string>

#include "base/ascii.h"

namespace zorv::kv {
namespace {

// 2^63, the magnitude of the smallest int64_t and one more than the largest.
constexpr uint64_t kMax = uint64_t{1} << 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading digits of s as an integer; false on overflow.
bool LeadingInt(std::string_view& s, uint64_t& value) {
  size_t i = 0;
  value = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Tested before multiplying, so that value * 10 plus a digit cannot wrap around uint64_t.
    if (value > (kMax - 1) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(s[i] - '0');
    // The last digit can still cross the limit: 9223372036854775808 passes the test above with
    // 922337203685477580 and fails here once the 8 is added.
    if (value > kMax - 1) return false;
  }
  s.remove_prefix(i);
  return true;
}

// The leading digits of s as a fraction value / scale; digits past what
// fits are read and dropped.
void LeadingFraction(std::string_view& s, uint64_t& value, double& scale) {
  size_t i = 0;
  value = 0;
  scale = 1;
  bool overflow = false;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Further digits are still consumed, so that the unit is what follows in `s`. For "25" the
    // result is value 25 and scale 100.
    if (overflow) continue;
    if (value > (kMax - 1) / 10) {
      overflow = true;
      continue;
    }
    const uint64_t next = value * 10 + static_cast<uint64_t>(s[i] - '0');
    if (next > kMax) {
      overflow = true;
      continue;
    }
    value = next;
    scale *= 10;
  }
  s.remove_prefix(i);
}

}  // namespace

base::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const base::Error invalid("time: invalid duration " + base::Quote(text), base::ErrorKind::kInvalidArgument);
  static const std::map<std::string, uint64_t, std::less<>> kUnits = {
      {"ns", 1},
      {"us", 1000},
      {"\xC2\xB5s", 1000},  // U+00B5
      {"\xCE\xBCs", 1000},  // U+03BC
      {"ms", 1000000},
      {"s", 1000000000},
      {"m", 60ull * 1000000000},
      {"h", 3600ull * 1000000000},
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Only a bare zero, with or without a sign, may go without a unit; "00" fails below for the
  // missing one.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid;
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s.front() == '.' || IsDigit(s.front()))) return invalid;
    const size_t before = s.size();
    uint64_t whole = 0;
    if (!LeadingInt(s, whole)) return invalid;
    // Compares lengths because a value of 0 cannot tell "0" from no digits. It lets ".5s" and
    // "1.s" through and rejects ".s".
    const bool has_whole = before != s.size();
    uint64_t fraction = 0;
    double scale = 1;
    bool has_fraction = false;
    if (!s.empty() && s.front() == '.') {
      s.remove_prefix(1);
      const size_t at = s.size();
      LeadingFraction(s, fraction, scale);
      has_fraction = at != s.size();
    }
    if (!has_whole && !has_fraction) return invalid;
    // The unit runs up to the next digit or dot, so "1h30m" yields "h" and leaves "30m" for the
    // next turn.
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !IsDigit(s[i])) ++i;
    if (i == 0) {
      return base::Error("time: missing unit in duration " + base::Quote(text), base::ErrorKind::kInvalidArgument);
    }
    const std::string_view unit_text = s.substr(0, i);
    s.remove_prefix(i);
    auto unit = kUnits.find(unit_text);
    if (unit == kUnits.end()) {
      return base::Error("time: unknown unit " + base::Quote(unit_text) + " in duration " + base::Quote(text),
                         base::ErrorKind::kInvalidArgument);
    }
    // Dividing first keeps the multiplication below from overflowing.
    if (whole > kMax / unit->second) return invalid;
    whole *= unit->second;
    if (fraction > 0) {
      // For "1.5h" this adds 5 * (3600000000000 / 10) = 1800000000000 to the whole hour. The cast
      // drops anything below a nanosecond, so "0.5ns" gives 0.
      whole += static_cast<uint64_t>(static_cast<double>(fraction) *
                                     (static_cast<double>(unit->second) / scale));
      if (whole > kMax) return invalid;
    }
    total += whole;
    if (total > kMax) return invalid;
  }
  // Negating while unsigned lets a total of exactly 2^63 become the smallest int64_t; the same
  // total without a minus is rejected next.
  if (negative) return std::chrono::nanoseconds(static_cast<int64_t>(0 - total));
  if (total > kMax - 1) return invalid;
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

}  // namespace zorv::kv
