#include "natsutil/duration.h"

#include <cstdio>
#include <limits>

namespace zorv::natsutil {
namespace {

// Writes v / 10^prec with the fraction's trailing zeros (and a bare point)
// dropped.
std::string FormatFraction(uint64_t v, int prec) {
  std::string frac;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  std::string out = std::to_string(v);
  if (!frac.empty()) out += "." + frac;
  return out;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  bool negative = n < 0;
  uint64_t u = negative ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  std::string out;
  if (u < 1'000'000'000ULL) {
    if (u < 1'000ULL) {
      out = std::to_string(u) + "ns";
    } else if (u < 1'000'000ULL) {
      out = FormatFraction(u, 3) + "\u00b5s";
    } else {
      out = FormatFraction(u, 6) + "ms";
    }
  } else {
    uint64_t seconds_part = u % 60'000'000'000ULL;  // seconds with nanoseconds
    uint64_t total_minutes = u / 60'000'000'000ULL;
    out = FormatFraction(seconds_part, 9) + "s";
    if (total_minutes > 0) {
      uint64_t hours = total_minutes / 60;
      out = std::to_string(total_minutes % 60) + "m" + out;
      if (hours > 0) out = std::to_string(hours) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit) {
  int64_t n = d.count();
  int64_t m = unit.count();
  if (m <= 0) return d;
  int64_t r = n % m;
  // Rounding away from zero saturates instead of overflowing.
  int64_t v = 0;
  if (n < 0) {
    r = -r;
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
  if (d < 1'000'000) {
    return FormatDuration(RoundDuration(nanoseconds(d), std::chrono::microseconds(1)));
  }
  if (d < 1'000'000'000) {
    return FormatDuration(RoundDuration(nanoseconds(d), std::chrono::milliseconds(1)));
  }
  if (d == std::numeric_limits<int64_t>::max()) return "never";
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
    std::snprintf(buf, sizeof buf, "%.2fs", seconds);
  }
  return buf;
}

}  // namespace zorv::natsutil
