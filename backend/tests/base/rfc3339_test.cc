/*
 * Checks FormatRfc3339 and ParseRfc3339, first each against fixed tables and then together in a
 * round trip. Expected times are built by At from Unix seconds and nanoseconds, so they do not
 * depend on the code under test. A FixedZone object sets the local zone wherever a test formats
 * local time. The parsing tables need none, because each text they accept carries its own offset.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixed_zone.h"

namespace zorv::base {
namespace {

using std::chrono::system_clock;
using testsupport::FixedZone;

// The nanoseconds count forward even from negative seconds: At(-1, 500000000) is half a second
// before the epoch, not one and a half. The cast is needed because the clock's own tick may be
// coarser than a nanosecond.
system_clock::time_point At(int64_t unix_seconds, int64_t nanos) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(unix_seconds) + std::chrono::nanoseconds(nanos)));
}

TEST(FormatRfc3339Test, TrimsNanosecondsAndWritesTheZoneOffset) {
  // The sign follows the POSIX TZ rule, which counts hours west of Greenwich. So this zone is two
  // hours ahead of UTC and is written as +02:00.
  FixedZone zone("XYZ-02:00");
  // Trailing zeros of the fraction are dropped, so 1000 ns becomes .000001. With kNone the
  // fraction is cut, not rounded: 999999999 ns does not move the second on.
  const struct {
    system_clock::time_point time;
    TimeZone zone;
    Fraction fraction;
    std::string want;
  } cases[] = {
      {At(1709301600, 0), TimeZone::kUtc, Fraction::kNanoseconds, "2024-03-01T14:00:00Z"},
      {At(1709301600, 500000000), TimeZone::kUtc, Fraction::kNanoseconds, "2024-03-01T14:00:00.5Z"},
      {At(1709301600, 123456789), TimeZone::kUtc, Fraction::kNanoseconds, "2024-03-01T14:00:00.123456789Z"},
      {At(1709301600, 1000), TimeZone::kUtc, Fraction::kNanoseconds, "2024-03-01T14:00:00.000001Z"},
      {At(1709301600, 500000000), TimeZone::kLocal, Fraction::kNanoseconds, "2024-03-01T16:00:00.5+02:00"},
      {At(1709301600, 999999999), TimeZone::kLocal, Fraction::kNone, "2024-03-01T16:00:00+02:00"},
      {At(-1, 500000000), TimeZone::kUtc, Fraction::kNanoseconds, "1969-12-31T23:59:59.5Z"},
      {At(-2208988800, 0), TimeZone::kUtc, Fraction::kNanoseconds, "1900-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRfc3339(c.time, c.zone, c.fraction), c.want);
}

TEST(FormatRfc3339Test, NegativeOffsetAndUtcAsLocalZone) {
  {
    // The call leaves out zone and fraction, so this also pins the default, local time: 14:00 UTC
    // less 5:30 is 08:30.
    FixedZone zone("ABC+05:30");
    EXPECT_EQ(FormatRfc3339(At(1709301600, 0)), "2024-03-01T08:30:00-05:30");
  }
  {
    // A local zone equal to UTC is written as Z, not as +00:00.
    FixedZone zone("UTC0");
    EXPECT_EQ(FormatRfc3339(At(1709301600, 0)), "2024-03-01T14:00:00Z");
  }
}

TEST(ParseRfc3339Test, ReadsFractionsAndOffsets) {
  // The offset is subtracted to reach UTC: 00:30 at +01:00 on 1 March is 1709251200 + 1800 - 3600
  // = 1709249400, which is 23:30 on 29 February.
  const struct {
    std::string text;
    system_clock::time_point want;
  } cases[] = {
      {"2024-03-01T14:00:00Z", At(1709301600, 0)},
      {"2024-03-01t14:00:00z", At(1709301600, 0)},
      {"2024-03-01T16:00:00+02:00", At(1709301600, 0)},
      {"2024-03-01T08:30:00-05:30", At(1709301600, 0)},
      {"2024-03-01T14:00:00.5Z", At(1709301600, 500000000)},
      {"2024-03-01T14:00:00.000001Z", At(1709301600, 1000)},
      {"2024-03-01T14:00:00.123456789Z", At(1709301600, 123456789)},
      {"2024-03-01T14:00:00.1234567891Z", At(1709301600, 123456789)},  // past nanoseconds: dropped
      {"2024-03-01T00:30:00.25+01:00", At(1709249400, 250000000)},  // the day before in UTC
      {"2024-02-29T00:00:00Z", At(1709164800, 0)},
      {"1969-12-31T23:59:59.5Z", At(-1, 500000000)},
  };
  for (const auto& c : cases) {
    auto parsed = ParseRfc3339(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.want) << c.text;
  }
}

TEST(ParseRfc3339Test, RefusesMalformedTextsAndFieldsOutOfRange) {
  // The fields have fixed widths and hold digits only. The year "+024" has the right width, but a
  // number reader that takes a sign would let it through. Second 60 is refused as well, so leap
  // seconds cannot be read.
  for (const char* text : {
           "",
           "2024-03-01",
           "2024-03-01T14:00:00",         // no offset
           "2024-03-01 14:00:00Z",        // space instead of T
           "2024-03-01T14:00:00.Z",       // point without digits
           "2024-03-01T14:00:00+0200",    // offset without colon
           "2024-03-01T14:00:00+2:00",
           "2024-03-01T14:00:00Zjunk",
           "2024-03-01T14:00:00+02:00 ",
           "24-03-01T14:00:00Z",
           "2024-3-01T14:00:00Z",
           "2024-13-01T14:00:00Z",
           "2023-02-29T14:00:00Z",        // not a leap year
           "2024-04-31T14:00:00Z",
           "0001-01-01T00:00:00Z",        // outside what a time point holds
           "9999-12-31T23:59:59Z",
           "2024-03-00T14:00:00Z",
           "2024-03-01T24:00:00Z",
           "2024-03-01T14:60:00Z",
           "2024-03-01T14:00:60Z",
           "2024-03-01T14:00:00+24:00",
           "2024-03-01T14:00:00+02:60",
           "+024-03-01T14:00:00Z",
       }) {
    auto parsed = ParseRfc3339(text);
    ASSERT_FALSE(parsed.ok()) << text;
    // The message is the same for each cause and quotes the whole text, even when it is empty.
    EXPECT_EQ(parsed.error().message(), "cannot parse time " + std::string("\"") + text + "\"");
  }
}

TEST(Rfc3339Test, FormattedTimesReadBackExactly) {
  // An offset that is not a whole number of hours makes the minutes of the offset count in both
  // directions.
  FixedZone zone("XYZ-05:45");
  for (int64_t nanos : {0LL, 1LL, 10LL, 120000000LL, 999999999LL}) {
    // These include the last second of 30 December 1969, before the epoch, and the last second of
    // 2099.
    for (int64_t seconds : {0LL, 1709301600LL, -86401LL, 4102444799LL}) {
      for (TimeZone tz : {TimeZone::kLocal, TimeZone::kUtc}) {
        const auto time = At(seconds, nanos);
        // The default fraction has to keep all nine digits, or the 1 ns and 10 ns cases would not
        // read back as equal.
        const std::string text = FormatRfc3339(time, tz);
        auto parsed = ParseRfc3339(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_EQ(*parsed, time) << text;
      }
    }
  }
}

}  // namespace
}  // namespace zorv::base
