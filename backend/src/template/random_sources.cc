#include "template/random_sources.h"

#include <chrono>

namespace zorv::tmpl {

namespace {

// Process-wide generator seeded with the time in nanoseconds at start-up;
// locked, since engines on different tasks share it.
struct ProcessGenerator {
  base::Mutex mutex;
  std::mt19937_64 engine GUARDED_BY(mutex){static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())};
};

ProcessGenerator& Process() {
  static ProcessGenerator generator;
  return generator;
}

}  // namespace

RandomSources::RandomSources(platform::Env& env) : env_(env), a_(CryptoSeed()), b_(CryptoSeed()) {}

uint64_t RandomSources::CryptoSeed() {
  uint8_t bytes[8];
  CryptoBytes(bytes);
  uint64_t seed = 0;
  for (uint8_t b : bytes) seed = seed << 8 | b;
  return seed;
}

void RandomSources::CryptoBytes(std::span<uint8_t> out) {
  // The kernel's generator: the engines made at start-up need no library
  // generator set up for their seeds. Should it fail, ask the standard device.
  if (env_.FillRandom(out.data(), out.size())) return;
  std::random_device device;
  for (uint8_t& b : out) b = static_cast<uint8_t>(device());
}

uint64_t RandomSources::Next(Source source) {
  switch (source) {
    case Source::kA: {
      base::MutexLock lock(a_mutex_);
      return a_();
    }
    case Source::kB: return b_();
    case Source::kProcess: {
      ProcessGenerator& process = Process();
      base::MutexLock lock(process.mutex);
      return process.engine();
    }
    case Source::kCrypto: return CryptoSeed();
  }
  return 0;
}

uint64_t RandomSources::Below(Source source, uint64_t bound) {
  if (bound == 0) return Next(source);
  // Rejection keeps the draw uniform: drop the top partial block.
  uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  while (true) {
    uint64_t draw = Next(source);
    if (draw < limit) return draw % bound;
  }
}

int64_t RandomSources::Between(Source source, int64_t low, int64_t high) {
  if (low > high) std::swap(low, high);
  uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
  return static_cast<int64_t>(static_cast<uint64_t>(low) + Below(source, span));
}

double RandomSources::Unit(Source source) { return static_cast<double>(Next(source) >> 11) * 0x1.0p-53; }

}  // namespace zorv::tmpl
