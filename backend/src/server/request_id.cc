#include "server/request_id.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>

namespace zorv::server {
namespace {

// Three bytes that tell this machine apart: from /etc/machine-id, else the
// host name, else random.
std::array<uint8_t, 3> MachineIdentifier() {
  std::string source;
  std::ifstream file("/etc/machine-id");
  std::getline(file, source);
  if (source.empty()) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) source = host;
  }
  uint64_t hash = 0;
  if (source.empty()) {
    hash = std::random_device{}();
  } else {
    hash = std::hash<std::string>{}(source);
  }
  return {static_cast<uint8_t>(hash >> 16), static_cast<uint8_t>(hash >> 8),
          static_cast<uint8_t>(hash)};
}

uint32_t RandomCounterStart() {
  std::random_device device;
  return device();
}

}  // namespace

RequestIdBytes NewRequestIdBytes() {
  static const std::array<uint8_t, 3> machine = MachineIdentifier();
  static std::atomic<uint32_t> counter{RandomCounterStart()};
  const auto seconds = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  const auto pid = static_cast<uint16_t>(getpid());
  const uint32_t count = counter.fetch_add(1, std::memory_order_relaxed);
  return {static_cast<uint8_t>(seconds >> 24), static_cast<uint8_t>(seconds >> 16),
          static_cast<uint8_t>(seconds >> 8),  static_cast<uint8_t>(seconds),
          machine[0],                          machine[1],
          machine[2],                          static_cast<uint8_t>(pid >> 8),
          static_cast<uint8_t>(pid),           static_cast<uint8_t>(count >> 16),
          static_cast<uint8_t>(count >> 8),    static_cast<uint8_t>(count)};
}

std::string EncodeRequestId(const RequestIdBytes& id) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuv";
  // 96 bits in 5-bit groups, most significant first; the last group holds
  // the final bit followed by four zero bits.
  std::string text;
  text.reserve(20);
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t byte : id) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      text.push_back(kAlphabet[(buffer >> (bits - 5)) & 0x1F]);
      bits -= 5;
    }
  }
  if (bits > 0) text.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1F]);
  return text;
}

std::string NewRequestId() { return EncodeRequestId(NewRequestIdBytes()); }

}  // namespace zorv::server
