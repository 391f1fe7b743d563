#include "base/duration_parse.h"

#include <cstdint>
#include <string>

#include "base/ascii.h"

namespace zorv::base {
namespace {

// Every unit is factor * 10^exponent nanoseconds, so that a fraction of it
// can be taken exactly: the first `exponent` fraction digits are whole
// nanoseconds, the rest times factor (at most 36) yields the carry.
struct Unit {
  std::string_view name;
  uint64_t factor;
  int exponent;
};

constexpr Unit kUnits[] = {
    {"ns", 1, 0},  {"us", 1, 3}, {"\xC2\xB5s", 1, 3},  // U+00B5
    {"\xCE\xBCs", 1, 3},                                // U+03BC
    {"ms", 1, 6},  {"s", 1, 9},  {"m", 6, 10},          {"h", 36, 11},
};

// The magnitude of the most negative count; positive counts stop one below.
constexpr uint64_t kLimit = uint64_t{1} << 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

uint64_t Nanoseconds(const Unit& unit) {
  uint64_t value = unit.factor;
  for (int i = 0; i < unit.exponent; ++i) value *= 10;
  return value;
}

// The leading digits of s as a number no larger than kLimit; false when
// they are larger.
bool LeadingWhole(std::string_view& s, uint64_t& value) {
  size_t i = 0;
  value = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    if (value > (kLimit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  s.remove_prefix(i);
  return true;
}

// floor(0.<digits> * unit) in nanoseconds, exact for any number of digits.
uint64_t FractionOf(std::string_view digits, const Unit& unit) {
  const size_t exponent = static_cast<size_t>(unit.exponent);
  uint64_t whole = 0;
  for (size_t i = 0; i < exponent; ++i) whole = whole * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  // factor * 0.<rest>, digit by digit from the right: the carry out of the
  // first digit is the whole part.
  uint64_t carry = 0;
  for (size_t i = digits.size(); i > exponent; --i) {
    carry = (static_cast<uint64_t>(digits[i - 1] - '0') * unit.factor + carry) / 10;
  }
  return whole * unit.factor + carry;
}

}  // namespace

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const Error invalid("time: invalid duration " + Quote(text), ErrorKind::kInvalidArgument);
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid;
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s.front() == '.' || IsDigit(s.front()))) return invalid;
    const size_t before = s.size();
    uint64_t whole = 0;
    if (!LeadingWhole(s, whole)) return invalid;
    const bool has_whole = before != s.size();
    std::string_view fraction;
    if (!s.empty() && s.front() == '.') {
      s.remove_prefix(1);
      size_t digits = 0;
      while (digits < s.size() && IsDigit(s[digits])) ++digits;
      fraction = s.substr(0, digits);
      s.remove_prefix(digits);
    }
    if (!has_whole && fraction.empty()) return invalid;
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !IsDigit(s[i])) ++i;
    if (i == 0) {
      return Error("time: missing unit in duration " + Quote(text), ErrorKind::kInvalidArgument);
    }
    const std::string_view unit_text = s.substr(0, i);
    s.remove_prefix(i);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unit_text) unit = &candidate;
    }
    if (unit == nullptr) {
      return Error("time: unknown unit " + Quote(unit_text) + " in duration " + Quote(text),
                   ErrorKind::kInvalidArgument);
    }
    const uint64_t scale = Nanoseconds(*unit);
    if (whole > kLimit / scale) return invalid;
    uint64_t part = whole * scale;
    const uint64_t fraction_part = FractionOf(fraction, *unit);
    if (fraction_part > kLimit - part) return invalid;
    part += fraction_part;
    if (part > kLimit - total) return invalid;
    total += part;
  }
  if (negative) return std::chrono::nanoseconds(static_cast<int64_t>(uint64_t{0} - total));
  if (total > kLimit - 1) return invalid;
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

}  // namespace zorv::base
