/*
 * Makes request IDs that differ between calls, processes and machines without any coordination.
 * NewRequestIdBytes packs the time, the cached machine bytes, the process ID and a shared counter
 * with the high byte first, and EncodeRequestId turns the bytes into text.
 */
#include "server/request_id.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <random>

#include "base/base32.h"
#include "platform/machine.h"

namespace zorv::server {
namespace {

// Three bytes that tell this machine apart: from its identity, else random.
std::array<uint8_t, 3> MachineIdentifier() {
  const std::string source = platform::MachineIdentity();
  uint64_t hash = 0;
  if (source.empty()) {
    hash = std::random_device{}();
  } else {
    hash = std::hash<std::string>{}(source);
  }
  // Only the low 24 bits of the hash are kept.
  return {static_cast<uint8_t>(hash >> 16), static_cast<uint8_t>(hash >> 8),
          static_cast<uint8_t>(hash)};
}

uint32_t RandomCounterStart() {
  std::random_device device;
  return device();
}

}  // namespace

RequestIdBytes NewRequestIdBytes() {
  // Both statics are set up once, on the first call, and C++ makes that safe between threads.
  static const std::array<uint8_t, 3> machine = MachineIdentifier();
  static std::atomic<uint32_t> counter{RandomCounterStart()};
  const auto seconds = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  const auto pid = static_cast<uint16_t>(platform::ProcessId());
  // Threads need distinct numbers but no ordering of other memory, so relaxed is enough. Only the
  // low 24 bits are used: 0x01000000 is written as 0.
  const uint32_t count = counter.fetch_add(1, std::memory_order_relaxed);
  return {static_cast<uint8_t>(seconds >> 24), static_cast<uint8_t>(seconds >> 16),
          static_cast<uint8_t>(seconds >> 8),  static_cast<uint8_t>(seconds),
          machine[0],                          machine[1],
          machine[2],                          static_cast<uint8_t>(pid >> 8),
          static_cast<uint8_t>(pid),           static_cast<uint8_t>(count >> 16),
          static_cast<uint8_t>(count >> 8),    static_cast<uint8_t>(count)};
}

std::string EncodeRequestId(const RequestIdBytes& id) {
  // 96 bits make 20 characters; the last holds the final bit and four zeros.
  return base::Base32Encode(id, base::kBase32HexLowerAlphabet);
}

std::string NewRequestId() { return EncodeRequestId(NewRequestIdBytes()); }

}  // namespace zorv::server
