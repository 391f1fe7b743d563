/*
 * Turns time points into RFC 3339 texts and back. Formatting splits the time into whole seconds
 * and a remainder, lets the C library break the seconds into calendar fields, then appends the
 * fraction and the offset. Parsing moves through the text once with a Reader that consumes what it
 * matches, then checks the field ranges and computes the UTC time with the chrono calendar types.
 */
#include "base/rfc3339.h"

#include <time.h>

#include <cstdio>
#include <optional>

#include "base/ascii.h"

namespace zorv::base {
namespace {

using std::chrono::system_clock;

// Broken-down local or UTC time of whole seconds since the epoch, with the
// offset from UTC in seconds.
struct CivilTime {
  std::tm fields{};
  long offset_seconds = 0;
};

CivilTime ToCivil(std::chrono::seconds since_epoch, TimeZone zone) {
  const time_t t = static_cast<time_t>(since_epoch.count());
  CivilTime civil;
  if (zone == TimeZone::kLocal) {
    localtime_r(&t, &civil.fields);
    // tm_gmtoff counts seconds east of UTC, daylight saving included. The UTC branch leaves the
    // offset at 0, which AppendOffset writes as 'Z'.
    civil.offset_seconds = civil.fields.tm_gmtoff;
  } else {
    gmtime_r(&t, &civil.fields);
  }
  return civil;
}

void AppendFraction(std::string& out, long nanos) {
  if (nanos == 0) return;
  char digits[16];
  // Padding to nine digits keeps the place value: 5000 gives ".000005000", trimmed to ".000005".
  // Since nanos is not zero here, the trimming meets a nonzero digit before it reaches the dot.
  std::snprintf(digits, sizeof digits, ".%09ld", nanos);
  std::string_view fraction = digits;
  while (fraction.back() == '0') fraction.remove_suffix(1);
  out += fraction;
}

void AppendOffset(std::string& out, long offset_seconds) {
  if (offset_seconds == 0) {
    out += 'Z';
    return;
  }
  const char sign = offset_seconds < 0 ? '-' : '+';
  // The sign is split off first because dividing a negative offset would put a minus into both
  // numbers. For -19800 the magnitude 19800 gives 5 and 30, hence "-05:30".
  const long magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, magnitude / 3600, (magnitude % 3600) / 60);
  out += zone;
}

// Reads what the parser expects next and keeps its place.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  // Exactly `width` decimal digits.
  std::optional<int> Digits(size_t width) {
    // Checked before any indexing; a failed read consumes nothing.
    if (rest_.size() < width) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
      if (rest_[i] < '0' || rest_[i] > '9') return std::nullopt;
      value = value * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(width);
    return value;
  }

  // The next character when it is one of `options`.
  std::optional<char> OneOf(std::string_view options) {
    if (rest_.empty() || options.find(rest_.front()) == std::string_view::npos) return std::nullopt;
    const char c = rest_.front();
    rest_.remove_prefix(1);
    return c;
  }

  // A fraction after '.', in nanoseconds; 0 when there is none.
  std::optional<long> Nanoseconds() {
    if (!OneOf(".")) return 0;
    long nanos = 0;
    size_t digits = 0;
    while (!rest_.empty() && rest_.front() >= '0' && rest_.front() <= '9') {
      // Digits past the ninth are consumed but not added, so the value stays below one second
      // however long the fraction is.
      if (digits < 9) nanos = nanos * 10 + (rest_.front() - '0');
      ++digits;
      rest_.remove_prefix(1);
    }
    // A dot with no digit after it is an error, unlike a missing dot.
    if (digits == 0) return std::nullopt;
    // Scales short fractions up: ".5" leaves nanos at 5 after one digit, and eight more
    // multiplications make it 500000000.
    for (; digits < 9; ++digits) nanos *= 10;
    return nanos;
  }

  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

struct Fields {
  int year, month, day, hour, minute, second;
  long nanos;
  int offset_seconds;
};

std::optional<Fields> ReadFields(std::string_view text) {
  Reader in(text);
  Fields f{};
  auto year = in.Digits(4);
  if (!year || !in.OneOf("-")) return std::nullopt;
  auto month = in.Digits(2);
  if (!month || !in.OneOf("-")) return std::nullopt;
  auto day = in.Digits(2);
  if (!day || !in.OneOf("Tt")) return std::nullopt;
  auto hour = in.Digits(2);
  if (!hour || !in.OneOf(":")) return std::nullopt;
  auto minute = in.Digits(2);
  if (!minute || !in.OneOf(":")) return std::nullopt;
  auto second = in.Digits(2);
  auto nanos = in.Nanoseconds();
  if (!second || !nanos) return std::nullopt;
  f = {*year, *month, *day, *hour, *minute, *second, *nanos, 0};
  if (in.OneOf("Zz")) return in.AtEnd() ? std::optional(f) : std::nullopt;
  auto sign = in.OneOf("+-");
  if (!sign) return std::nullopt;
  auto offset_hours = in.Digits(2);
  if (!offset_hours || !in.OneOf(":")) return std::nullopt;
  auto offset_minutes = in.Digits(2);
  // The offset's parts are checked here because only their sum is passed on, where 00:90 would
  // look the same as 01:30.
  if (!offset_minutes || !in.AtEnd() || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
  f.offset_seconds = (*offset_hours * 3600 + *offset_minutes * 60) * (*sign == '-' ? -1 : 1);
  return f;
}

}  // namespace

std::string FormatRfc3339(system_clock::time_point time, TimeZone zone, Fraction fraction) {
  using namespace std::chrono;
  const auto since_epoch = time.time_since_epoch();
  // Rounds down, not toward zero, so that the remainder is never negative: half a second before
  // the epoch becomes -1 whole second plus 500000000 nanoseconds.
  const auto whole = floor<seconds>(since_epoch);
  const CivilTime civil = ToCivil(whole, zone);
  const std::tm& f = civil.fields;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                f.tm_hour, f.tm_min, f.tm_sec);
  std::string out = text;
  if (fraction == Fraction::kNanoseconds) {
    AppendFraction(out, static_cast<long>(duration_cast<nanoseconds>(since_epoch - whole).count()));
  }
  AppendOffset(out, civil.offset_seconds);
  return out;
}

Result<system_clock::time_point> ParseRfc3339(std::string_view text) {
  using namespace std::chrono;
  const Error invalid("cannot parse time " + Quote(text));
  const std::optional<Fields> f = ReadFields(text);
  if (!f) return invalid;
  const year_month_day date{year{f->year}, month{static_cast<unsigned>(f->month)},
                            day{static_cast<unsigned>(f->day)}};
  // ok() refuses month 13 or 30 February. A leap second written as :60 is refused too.
  if (!date.ok() || f->hour > 23 || f->minute > 59 || f->second > 59) return invalid;
  // The fields are local to the offset, so it is subtracted: 16:00:00+02:00 becomes 14:00:00 UTC.
  const seconds whole = sys_days(date).time_since_epoch() + hours(f->hour) + minutes(f->minute) +
                        seconds(f->second - f->offset_seconds);
  // A time point holds nanoseconds in 64 bits: about the years 1678 to 2262.
  // Times outside (such as the zero time 0001-01-01 some clients write) are
  // refused rather than wrapped.
  constexpr seconds kReach = duration_cast<seconds>(system_clock::duration::max()) - seconds(1);
  // The second taken off the reach leaves room for the fraction added below, which is always under
  // one second.
  if (whole > kReach || whole < -kReach) return invalid;
  const nanoseconds since_epoch = duration_cast<nanoseconds>(whole) + nanoseconds(f->nanos);
  return system_clock::time_point(duration_cast<system_clock::duration>(since_epoch));
}

}  // namespace zorv::base
