/*
 * Converts between bytes and 5-bit characters through a bit buffer whose low `bits` bits are still
 * to be used; older bits stay above them and are masked or cast away.
 */
#include "base/base32.h"

namespace zorv::base {

std::string Base32Encode(std::span<const uint8_t> data, std::string_view alphabet) {
  std::string out;
  out.reserve((data.size() * 8 + 4) / 5);
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t byte : data) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out.push_back(alphabet[(buffer >> (bits - 5)) & 0x1F]);
      bits -= 5;
    }
  }
  // Moves the leftover bits to the top of the last group: the single byte 0xFF gives 31, then 111
  // becomes 11100, which is 28.
  if (bits > 0) out.push_back(alphabet[(buffer << (5 - bits)) & 0x1F]);
  return out;
}

std::optional<std::vector<uint8_t>> Base32Decode(std::string_view text, std::string_view alphabet) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 5 / 8);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const size_t value = alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 5) | static_cast<uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  }
  return out;
}

}  // namespace zorv::base
