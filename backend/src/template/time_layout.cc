/*
 * Formats a Moment by walking a layout from left to right, and reads the local clock into a
 * Moment. At each position FormatMoment asks Element to recognise a token; Element appends the
 * matching part of the moment and returns how many layout characters it used, or 0 to have one
 * character copied. The small helpers pad numbers and write zones, fractions and 12-hour values.
 * No state is kept between calls.
 */
#include "template/time_layout.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace zorv::tmpl {

namespace {

// Indexed by month - 1 without a range check, so month must be 1 to 12. The short form is the
// first three letters of each name.
constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
// Starts at Sunday to match Moment::weekday, which must be 0 to 6.
constexpr std::string_view kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The sign is written before the padding and does not count towards width: 7 at width 2 gives
// "07", and -7 gives "-07". Longer numbers are not cut.
std::string Padded(int64_t value, int width, char pad = '0') {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out = value < 0 ? "-" : "";
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += pad;
  return out + digits;
}

// Needs pos <= text.size(), because substr throws beyond that. A remainder shorter than prefix
// simply compares unequal.
bool StartsWith(std::string_view text, size_t pos, std::string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

// The bounds test lets callers ask about the position just past the end.
bool IsDigitAt(std::string_view text, size_t pos) { return pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; }

// The zone offset as -0700, -07:00 or -07 forms (with_colon, with_minutes);
// "Z" for UTC when z_for_utc.
std::string Zone(const Moment& m, bool z_for_utc, bool with_colon, bool with_minutes) {
  if (z_for_utc && m.offset_seconds == 0) return "Z";
  // Sign and size are split so that the divisions work on a positive number: -12600 gives 3 hours
  // and 30 minutes, written "-03:30".
  int offset = m.offset_seconds < 0 ? -m.offset_seconds : m.offset_seconds;
  std::string out = m.offset_seconds < 0 ? "-" : "+";
  out += Padded(offset / 3600, 2);
  if (with_minutes) {
    if (with_colon) out += ':';
    out += Padded(offset / 60 % 60, 2);
  }
  return out;
}

// Takes the leading digits of the nine-digit nanosecond, so the value is cut and not rounded. With
// 120000000 and 3 digits the result is ".120", or ".12" when zeros are trimmed.
std::string Fraction(const Moment& m, int digits, bool trim_zeros) {
  std::string all = Padded(m.nanosecond, 9).substr(0, static_cast<size_t>(digits));
  if (trim_zeros) {
    while (!all.empty() && all.back() == '0') all.pop_back();
    // When only zeros were there, the point goes too, so a whole second shows no fraction.
    if (all.empty()) return "";
  }
  return "." + all;
}

// Hours 0 and 12 both read as 12, and 15 reads as 3.
int Hour12(const Moment& m) { return m.hour % 12 == 0 ? 12 : m.hour % 12; }

// Replaces the element at layout[pos] if there is one; returns its length
// in the layout, or 0 when the character there is copied as it is.
size_t Element(std::string_view layout, size_t pos, const Moment& m, std::string& out) {
  // Pairs a token with its writer. The writers capture nothing, so they convert to plain function
  // pointers and the table can be built once as a static.
  struct Simple {
    std::string_view token;
    std::string (*write)(const Moment&);
  };
  // Longer tokens first where one is the start of another.
  static const Simple kSimple[] = {
      {"January", [](const Moment& m) { return std::string(kMonths[m.month - 1]); }},
      {"Jan", [](const Moment& m) { return std::string(kMonths[m.month - 1].substr(0, 3)); }},
      {"Monday", [](const Moment& m) { return std::string(kWeekdays[m.weekday]); }},
      {"Mon", [](const Moment& m) { return std::string(kWeekdays[m.weekday].substr(0, 3)); }},
      {"MST", [](const Moment& m) { return m.zone_name.empty() ? Zone(m, false, false, true) : m.zone_name; }},
      {"2006", [](const Moment& m) { return Padded(m.year, 4); }},
      {"002", [](const Moment& m) { return Padded(m.year_day, 3); }},
      {"01", [](const Moment& m) { return Padded(m.month, 2); }},
      {"02", [](const Moment& m) { return Padded(m.day, 2); }},
      {"03", [](const Moment& m) { return Padded(Hour12(m), 2); }},
      {"04", [](const Moment& m) { return Padded(m.minute, 2); }},
      {"05", [](const Moment& m) { return Padded(m.second, 2); }},
      {"06", [](const Moment& m) { return Padded(m.year % 100, 2); }},
      {"15", [](const Moment& m) { return Padded(m.hour, 2); }},
      {"_2", [](const Moment& m) { return Padded(m.day, 2, ' '); }},
      {"PM", [](const Moment& m) { return std::string(m.hour >= 12 ? "PM" : "AM"); }},
      {"pm", [](const Moment& m) { return std::string(m.hour >= 12 ? "pm" : "am"); }},
      {"Z07:00", [](const Moment& m) { return Zone(m, true, true, true); }},
      {"Z0700", [](const Moment& m) { return Zone(m, true, false, true); }},
      {"Z07", [](const Moment& m) { return Zone(m, true, false, false); }},
      {"-07:00", [](const Moment& m) { return Zone(m, false, true, true); }},
      {"-0700", [](const Moment& m) { return Zone(m, false, false, true); }},
      {"-07", [](const Moment& m) { return Zone(m, false, false, false); }},
      {"1", [](const Moment& m) { return std::to_string(m.month); }},
      {"2", [](const Moment& m) { return std::to_string(m.day); }},
      {"3", [](const Moment& m) { return std::to_string(Hour12(m)); }},
      {"4", [](const Moment& m) { return std::to_string(m.minute); }},
      {"5", [](const Moment& m) { return std::to_string(m.second); }},
  };
  char c = layout[pos];
  // A point or comma followed by a run of 0s keeps that many digits; a run of 9s also trims
  // trailing zeros. This is tested before the table, which has no token starting with either
  // character.
  if ((c == '.' || c == ',') && pos + 1 < layout.size() && (layout[pos + 1] == '0' || layout[pos + 1] == '9')) {
    char digit = layout[pos + 1];
    size_t end = pos + 1;
    while (end < layout.size() && layout[end] == digit) ++end;
    // A run that ends in another digit is not a fraction: in "15.04" the point is copied and "04"
    // is then read as the minute.
    if (!IsDigitAt(layout, end)) {
      // The run length without the separator, capped at 9 because a nanosecond has no more digits.
      int digits = static_cast<int>(std::min<size_t>(end - pos - 1, 9));
      std::string fraction = Fraction(m, digits, digit == '9');
      // Fraction writes a point, which is swapped for the separator the layout used.
      if (!fraction.empty()) fraction[0] = c;
      out += fraction;
      return end - pos;
    }
  }
  // The first match wins, so table order decides between tokens such as "15" and "1".
  for (const Simple& simple : kSimple) {
    if (StartsWith(layout, pos, simple.token)) {
      out += simple.write(m);
      return simple.token.size();
    }
  }
  return 0;
}

}  // namespace

// For 09:05 the layout "15:04" gives "09", a copied ':' and "05". Written text goes only to out
// and is never scanned for tokens again.
std::string FormatMoment(std::string_view layout, const Moment& moment) {
  std::string out;
  size_t pos = 0;
  while (pos < layout.size()) {
    size_t used = Element(layout, pos, moment, out);
    if (used == 0) {
      out += layout[pos];
      // Counting the copied character as used keeps the loop moving.
      used = 1;
    }
    pos += used;
  }
  return out;
}

Moment LocalNow() {
  // Seconds and nanoseconds come from this one reading, so they cannot belong to different
  // seconds.
  auto now = std::chrono::system_clock::now();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(nanos / 1'000'000'000);
  std::tm local{};
  // localtime_r fills the caller's own struct, unlike localtime, whose shared buffer other threads
  // could overwrite.
  localtime_r(&seconds, &local);
  // tm counts years from 1900 and both months and year days from 0, hence the additions; tm_wday
  // already has Sunday as 0. The values must follow the field order of Moment.
  return Moment{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, nanos % 1'000'000'000, local.tm_wday, local.tm_yday + 1,
                static_cast<int>(local.tm_gmtoff), local.tm_zone ? local.tm_zone : ""};
}

}  // namespace zorv::tmpl
