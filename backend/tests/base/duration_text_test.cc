/*
 * Checks DurationText, which writes a nanosecond count as text, against a table that runs from
 * zero to both ends of the 64-bit range.
 */
#include "base/duration_text.h"

#include <limits>

#include <gtest/gtest.h>

namespace zorv::base {
namespace {

using std::chrono::nanoseconds;

TEST(DurationTextTest, Table) {
  // Below one second a single unit carries the fraction. From there on the text is built of h, m
  // and s, and lower units stay even when zero, as in 1h0m0s.
  const struct {
    int64_t ns;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1µs"},
      {1500, "1.5µs"},
      {1234, "1.234µs"},
      {1'100, "1.1µs"},
      {2'200'000, "2.2ms"},
      {1'000'000, "1ms"},
      {12'345'678, "12.345678ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {60'000'000'000, "1m0s"},
      {3'600'000'000'000, "1h0m0s"},
      {3'723'000'000'000, "1h2m3s"},
      {3'723'000'000'001, "1h2m3.000000001s"},
      {-61'000'000'000, "-1m1s"},
      {-1'500'000'000, "-1.5s"},
      {-999, "-999ns"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(nanoseconds(c.ns)), c.text) << c.ns;
}

}  // namespace
}  // namespace zorv::base
