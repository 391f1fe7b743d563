/*
 * Checks the text made from a nanosecond count and the rounding of a duration to a multiple of a
 * step, the ends of int64_t included.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "natsutil/duration.h"

namespace zorv::natsutil {
namespace {

using std::chrono::nanoseconds;

TEST(HumanizeDurationTest, Table) {
  constexpr int64_t kMs = 1'000'000;
  constexpr int64_t kS = 1'000'000'000;
  // 59,999 ms is wanted as 60.00s, not 1m0s: the choice of seconds over minutes rests on the
  // unrounded value. 999.5 ms, though, rounds to 1000 ms and reads 1s.
  struct Case {
    int64_t d;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {400, "0s"},
      {1'500, "2\u00b5s"},
      {-1'500, "-2\u00b5s"},
      {999'600, "1ms"},
      {12 * kMs + kMs / 2, "13ms"},
      {999 * kMs + kMs / 2, "1s"},
      {kS + kS / 2, "1.50s"},
      {59'999 * kMs, "60.00s"},
      {60 * kS, "1m0s"},
      {3'723 * kS, "1h2m3s"},
      {90'061 * kS, "1d1h1m1s"},
      {365LL * 24 * 3600 * kS, "1y0d0h0m0s"},
      {-90 * kS, "-1m30s"},
      {std::numeric_limits<int64_t>::max(), "never"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HumanizeDuration(c.d), c.want) << c.d;
  }
}

TEST(RoundDurationTest, HalvesAwayFromZero) {
  EXPECT_EQ(RoundDuration(nanoseconds(1'500), nanoseconds(1'000)).count(), 2'000);
  EXPECT_EQ(RoundDuration(nanoseconds(-1'500), nanoseconds(1'000)).count(), -2'000);
  EXPECT_EQ(RoundDuration(nanoseconds(1'499), nanoseconds(1'000)).count(), 1'000);
  // The nearest multiple of 1,000 lies past either end of int64_t (max ends in 807, min in 808),
  // so the result stays at the limit.
  EXPECT_EQ(RoundDuration(nanoseconds(std::numeric_limits<int64_t>::max()), nanoseconds(1'000)).count(),
            std::numeric_limits<int64_t>::max());
  EXPECT_EQ(RoundDuration(nanoseconds(std::numeric_limits<int64_t>::min()), nanoseconds(1'000)).count(),
            std::numeric_limits<int64_t>::min());
  const int64_t max = std::numeric_limits<int64_t>::max();
  // The remainder is 1, far below half the step, so this rounds down; adding half the step to the
  // value first would overflow.
  EXPECT_EQ(RoundDuration(nanoseconds(max), nanoseconds(max - 1)).count(), max - 1);
}

}  // namespace
}  // namespace zorv::natsutil
