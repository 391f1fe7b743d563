// Timing helpers the benchmark programs share.
#ifndef ZORV_BENCH_TIMING_H_
#define ZORV_BENCH_TIMING_H_

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace zorv::bench {

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Wall time of one call of work, in milliseconds.
inline double TimeMs(const std::function<void()>& work) {
  auto began = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace zorv::bench

#endif  // ZORV_BENCH_TIMING_H_
