/*
 * Turns nanosecond counts into short texts. HumanizeDuration picks the form by size: under a
 * second it rounds through RoundDuration and leaves the writing to base::DurationText, above that
 * it splits the count into units itself. From one minute on, fractions of a second are dropped,
 * not rounded.
 */
#include "natsutil/duration.h"

#include <cstdio>
#include <limits>

#include "base/duration_text.h"

namespace zorv::natsutil {

std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit) {
  int64_t n = d.count();
  int64_t m = unit.count();
  // A unit of zero or less leaves d unchanged, which also keeps the modulo from dividing by zero.
  if (m <= 0) return d;
  int64_t r = n % m;
  // Rounding away from zero saturates instead of overflowing.
  int64_t v = 0;
  // The remainder takes the sign of n, so it is made positive first. With n = -1500 and m = 1000,
  // r is 500, not below 500, and the result is -2000.
  if (n < 0) {
    r = -r;
    // Comparing r with m - r avoids doubling r, which could overflow.
    if (r < m - r) return std::chrono::nanoseconds(n + r);
    if (!__builtin_sub_overflow(n, m - r, &v)) return std::chrono::nanoseconds(v);
    return std::chrono::nanoseconds(std::numeric_limits<int64_t>::min());
  }
  if (r < m - r) return std::chrono::nanoseconds(n - r);
  if (!__builtin_add_overflow(n, m - r, &v)) return std::chrono::nanoseconds(v);
  return std::chrono::nanoseconds(std::numeric_limits<int64_t>::max());
}

std::string HumanizeDuration(int64_t d) {
  using std::chrono::nanoseconds;
  // Negative durations of whatever size end here too.
  if (d < 1'000'000) {
    return base::DurationText(RoundDuration(nanoseconds(d), std::chrono::microseconds(1)));
  }
  if (d < 1'000'000'000) {
    return base::DurationText(RoundDuration(nanoseconds(d), std::chrono::milliseconds(1)));
  }
  if (d == std::numeric_limits<int64_t>::max()) return "never";
  // Each count is a total, so the smaller units subtract the larger: 90061 s gives m = 1501, h =
  // 25, dd = 1 and "1d1h1m1s".
  int64_t s = d / 1'000'000'000;
  int64_t m = s / 60;
  int64_t h = m / 60;
  int64_t dd = h / 24;
  int64_t y = dd / 365;
  char buf[96];
  if (y > 0) {
    std::snprintf(buf, sizeof buf, "%lldy%lldd%lldh%lldm%llds", (long long)y, (long long)(dd - 365 * y),
                  (long long)(h - 24 * dd), (long long)(m - 60 * h), (long long)(s - 60 * m));
  } else if (dd > 0) {
    std::snprintf(buf, sizeof buf, "%lldd%lldh%lldm%llds", (long long)dd, (long long)(h - 24 * dd),
                  (long long)(m - 60 * h), (long long)(s - 60 * m));
  } else if (h > 0) {
    std::snprintf(buf, sizeof buf, "%lldh%lldm%llds", (long long)h, (long long)(m - 60 * h),
                  (long long)(s - 60 * m));
  } else if (m > 0) {
    std::snprintf(buf, sizeof buf, "%lldm%llds", (long long)m, (long long)(s - 60 * m));
  } else {
    double seconds = static_cast<double>(s) + static_cast<double>(d - s * 1'000'000'000) / 1e9;
    // Rounding can reach the next minute: 59.999 s reads "60.00s".
    std::snprintf(buf, sizeof buf, "%.2fs", seconds);
  }
  return buf;
}

}  // namespace zorv::natsutil
