/*
 * Reads sizes written as text into byte counts, by two separate sets of rules. ParseStringAsBytes
 * gives a signed count, uses -1 for no value and takes its units as powers of 1024. ParseByteSize
 * gives an unsigned count, allows commas and fractions, and keeps 1000-based units such as kb
 * apart from 1024-based ones such as kib. The same text can therefore differ: 10KB is 10240 in the
 * first and 10000 in the second.
 */
#include "kv/size_text.h"

#include <re2/re2.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "base/ascii.h"

namespace zorv::kv {
namespace {

constexpr char kUnitRule[] = "bytes must end with K, KB, M, MB, G, GB, T or TB";

base::Result<int64_t> ParseInt64(std::string_view digits) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return base::Error("strconv.ParseInt: parsing " + base::Quote(digits) + ": value out of range");
  }
  // from_chars stops at the first character it cannot use, so the end is compared as well; 12x
  // would otherwise read as 12.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return base::Error("strconv.ParseInt: parsing " + base::Quote(digits) + ": invalid syntax");
  }
  return value;
}

bool IsPlainInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

base::Result<int64_t> ParseStringAsBytes(std::string_view text) {
  if (text.empty()) return int64_t{-1};
  const std::string trimmed(base::TrimSpace(text));
  // Blank and negative text means no value, not an error, so -5K gives -1 and its unit is never
  // looked at.
  if (trimmed.empty() || trimmed.front() == '-') return int64_t{-1};
  if (IsPlainInteger(trimmed)) {
    auto plain = ParseInt64(trimmed);
    // A number too large for 64 bits goes on to the pattern, which needs at least one character as
    // a unit and takes the last digit for it. 9223372036854775808 splits into 922337203685477580
    // and the unit 8, and so ends in an error.
    if (plain.ok()) return plain;
  }
  static const RE2 kPattern("^(\\d+)(\\w+)");
  std::string digits;
  std::string unit;
  // The digits must run straight into the unit and no fraction is taken, so 1.5G is refused here.
  if (!RE2::PartialMatch(trimmed, kPattern, &digits, &unit)) {
    return base::Error::Wrap("invalid bytes value " + trimmed, base::Error(kUnitRule));
  }
  auto number = ParseInt64(digits);
  if (!number.ok()) return number.error();
  static const std::map<std::string, int> kShifts = {
      {"K", 10}, {"KB", 10}, {"KIB", 10}, {"M", 20}, {"MB", 20}, {"MIB", 20},
      {"G", 30}, {"GB", 30}, {"GIB", 30}, {"T", 40}, {"TB", 40}, {"TIB", 40},
  };
  // Upper-casing makes 10kb and 10KB alike: both find 10, and 10 shifted by 10 bits is 10240.
  auto shift = kShifts.find(base::AsciiToUpper(unit));
  if (shift == kShifts.end()) {
    return base::Error::Wrap("invalid bytes specification " + trimmed, base::Error(kUnitRule));
  }
  // Wraps on overflow, as the arithmetic of the format's origin does.
  return static_cast<int64_t>(static_cast<uint64_t>(*number) << shift->second);
}

base::Result<uint64_t> ParseByteSize(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                               text[end] == ',')) {
    ++end;
  }
  std::string number;
  // Commas are dropped wherever they stand in the number: 1,024 KiB becomes 1024 with the unit
  // kib, which is 1048576 bytes.
  for (char c : text.substr(0, end)) {
    if (c != ',') number += c;
  }
  const std::string invalid = "strconv.ParseFloat: parsing " + base::Quote(number) + ": invalid syntax";
  // Also catches text that starts with a sign or a blank, since the scan then stops at once and
  // leaves no number.
  if (number.empty() || number == ".") return base::Error(invalid);

  static const std::map<std::string, uint64_t> kUnits = {
      {"", 1},
      {"b", 1},
      {"k", 1'000},
      {"kb", 1'000},
      {"ki", uint64_t{1} << 10},
      {"kib", uint64_t{1} << 10},
      {"m", 1'000'000},
      {"mb", 1'000'000},
      {"mi", uint64_t{1} << 20},
      {"mib", uint64_t{1} << 20},
      {"g", 1'000'000'000},
      {"gb", 1'000'000'000},
      {"gi", uint64_t{1} << 30},
      {"gib", uint64_t{1} << 30},
      {"t", 1'000'000'000'000},
      {"tb", 1'000'000'000'000},
      {"ti", uint64_t{1} << 40},
      {"tib", uint64_t{1} << 40},
      {"p", 1'000'000'000'000'000},
      {"pb", 1'000'000'000'000'000},
      {"pi", uint64_t{1} << 50},
      {"pib", uint64_t{1} << 50},
      {"e", 1'000'000'000'000'000'000},
      {"eb", 1'000'000'000'000'000'000},
      {"ei", uint64_t{1} << 60},
      {"eib", uint64_t{1} << 60},
  };
  const std::string unit = base::AsciiToLower(base::TrimSpace(text.substr(end)));
  auto factor = kUnits.find(unit);
  if (factor == kUnits.end()) return base::Error("unhandled size name: " + unit);
  const std::string too_large = "too large: " + std::string(text);

  // A whole number is counted exactly: through a double, counts above 2^53
  // (a limit written back as the server sent it) would lose digits.
  if (number.find('.') == std::string::npos) {
    uint64_t whole = 0;
    auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), whole);
    if (ec == std::errc::result_out_of_range) return base::Error(too_large);
    if (ec != std::errc() || stop != number.data() + number.size()) return base::Error(invalid);
    uint64_t bytes = 0;
    // 15 EiB still fits, while 16 EiB is exactly 2^64 and is refused.
    if (__builtin_mul_overflow(whole, factor->second, &bytes)) return base::Error(too_large);
    return bytes;
  }

  double value = 0;
  auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || stop != number.data() + number.size()) return base::Error(invalid);
  const double bytes = value * static_cast<double>(factor->second);
  // Compared before the cast, because converting a double of 2^64 or more to uint64_t is
  // undefined. A remaining fraction of a byte is cut off: 1.5 KB is 1500, and 0.5 is 0.
  if (bytes >= 0x1p64) return base::Error(too_large);
  return static_cast<uint64_t>(bytes);
}

}  // namespace zorv::kv
