// The random sources the functions draw from: the engine's generators A
// (shared, locked) and B (one execution at a time), the process-wide
// generator behind some random texts, and the cryptographic source.
#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "base/mutex.h"
#include "platform/env.h"

namespace zorv::tmpl {

enum class Source { kA, kB, kProcess, kCrypto };

class RandomSources {
 public:
  // The cryptographic source is env's random bytes. A and B are both
  // seeded from it, so that two engines made in the same second still draw
  // different sequences.
  explicit RandomSources(platform::Env& env);

  uint64_t Next(Source source);
  // Uniform in [0, bound); bound 0 means the whole 64-bit range.
  uint64_t Below(Source source, uint64_t bound);
  // Uniform in [low, high], both included; the bounds in either order.
  int64_t Between(Source source, int64_t low, int64_t high);
  // Uniform in [0, 1).
  double Unit(Source source);

  void CryptoBytes(std::span<uint8_t> out);

 private:
  uint64_t CryptoSeed();

  platform::Env& env_;
  base::Mutex a_mutex_;
  std::mt19937_64 a_ GUARDED_BY(a_mutex_);
  std::mt19937_64 b_;
};

}  // namespace zorv::tmpl
