/*
 * Checks ParseDuration, which turns duration text into a signed 64-bit count of nanoseconds or an
 * error. One table pairs texts with their exact count or a refusal, a loop covers the three-digit
 * fractions of the units from us to h, and the last test pins the error messages and one error
 * kind. The tests share only the two range limits and can run in any order.
 */
#include "base/duration_parse.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zorv::base {
namespace {

// The range is lopsided: the magnitude of kMin is one more than that of kMax. So
// 9223372036854775808ns is refused while the same text with a minus sign is read as kMin.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(DurationParseTest, ReadsEveryFormAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<int64_t> ns;  // nothing: refused
  };
  // The long fractions sit right beside a whole result. A third of an hour cut off after 24 digits
  // is just under 1200 s and must truncate to 1'199'999'999'999, while the text just above 1/36 h
  // must give exactly 100 s.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"90s", 90'000'000'000},
      {"1m30s", 90'000'000'000},
      {"1h30m", 5'400'000'000'000},
      {"1.5h", 5'400'000'000'000},
      {"-2m", -120'000'000'000},
      {"+5ms", 5'000'000},
      {"500ms", 500'000'000},
      {"3us", 3'000},
      {"3\xC2\xB5s", 3'000},
      {"3\xCE\xBCs", 3'000},
      {"10ns", 10},
      {".5s", 500'000'000},
      {"5.s", 5'000'000'000},
      {"1h2m3s4ms5us6ns", 3'723'004'005'006},
      // Fractions are exact and truncated to the nanosecond.
      {"0.036h", 129'600'000'000},
      {"0.1ns", 0},
      {"1.9999999999s", 1'999'999'999},
      {"0.333333333333333333333333h", 1'199'999'999'999},
      {"0.0277777777777777777777778h", 100'000'000'000},
      // The whole 64-bit range, and nothing past it.
      {"9223372036854775806ns", kMax - 1},
      {"9223372036854775807ns", kMax},
      {"2562047h47m16.854775807s", kMax},
      {"-9223372036854775808ns", kMin},
      {"-2562047h47m16.854775808s", kMin},
      {"9223372036854775808ns", std::nullopt},
      {"2562047h47m16.854775808s", std::nullopt},
      {"-9223372036854775809ns", std::nullopt},
      {"99999999999999h", std::nullopt},
      {"9999999999h", std::nullopt},
      {"5", std::nullopt},
      {"5d", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1 s", std::nullopt},
      {".s", std::nullopt},
      {"s", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = ParseDuration(c.text);
    // The streamed count is evaluated only when the expectation fails, which is when parsed does
    // hold a value.
    if (!c.ns) {
      EXPECT_FALSE(parsed.ok()) << c.text << " read as " << parsed->count();
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(parsed->count(), *c.ns) << c.text;
  }
}

// Every three-digit fraction of every unit is the exact share of the unit.
TEST(DurationParseTest, ThreeDigitFractionsAreExact) {
  const struct {
    const char* unit;
    int64_t ns;
  } units[] = {{"us", 1'000}, {"ms", 1'000'000}, {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000}};
  for (const auto& unit : units) {
    for (int thousandths = 0; thousandths < 1000; ++thousandths) {
      std::string digits = std::to_string(thousandths);
      // Padding on the left keeps the place value: 7 becomes "007" and the text 7.007s. Unpadded,
      // 7.7s would mean 700 thousandths.
      digits.insert(0, 3 - digits.size(), '0');
      const std::string text = "7." + digits + unit.unit;
      auto parsed = ParseDuration(text);
      ASSERT_TRUE(parsed.ok()) << text;
      // The division leaves no remainder because each listed unit is a multiple of 1000 ns: 7.250m
      // is 420 s plus 250 times 60 ms, so 435 s.
      EXPECT_EQ(parsed->count(), 7 * unit.ns + thousandths * (unit.ns / 1000)) << text;
    }
  }
}

// A number too large for the range gets the same message as malformed text. Only a missing or
// unknown unit has wording of its own.
TEST(DurationParseTest, ErrorTexts) {
  EXPECT_EQ(ParseDuration("").error().message(), "time: invalid duration \"\"");
  EXPECT_EQ(ParseDuration("10").error().message(), "time: missing unit in duration \"10\"");
  EXPECT_EQ(ParseDuration("10x").error().message(), "time: unknown unit \"x\" in duration \"10x\"");
  EXPECT_EQ(ParseDuration("5d").error().message(), "time: unknown unit \"d\" in duration \"5d\"");
  EXPECT_EQ(ParseDuration("s").error().message(), "time: invalid duration \"s\"");
  EXPECT_EQ(ParseDuration("9223372036854775808ns").error().message(),
            "time: invalid duration \"9223372036854775808ns\"");
  EXPECT_EQ(ParseDuration("5").error().kind(), ErrorKind::kInvalidArgument);
}

}  // namespace
}  // namespace zorv::base
