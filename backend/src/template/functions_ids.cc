// Identifiers: UUID version 4, KSUID and ULID, all from the cryptographic
// source.
#include <chrono>

#include "template/function_table.h"

namespace zorv::tmpl {

namespace {

// KSUID time stamps count seconds from this moment (2014-05-13T16:53:20Z).
constexpr int64_t kKsuidEpoch = 1400000000;

// Big-endian bytes to base 62, padded with leading zeros to `width`.
std::string Base62(std::vector<uint8_t> number, size_t width) {
  // The digits stand in ASCII order, so texts of equal width sort as their numbers do.
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string reversed;
  bool nonzero = true;
  // Long division by 62: each pass replaces the number by its quotient and yields the lowest digit
  // left. The bytes {1, 0}, which are 256, give 8 and quotient 4, then 4 and quotient 0, so the
  // text is "48". Zero still takes one pass and gives "0".
  while (nonzero) {
    nonzero = false;
    uint32_t remainder = 0;
    for (uint8_t& byte : number) {
      // The remainder is at most 61, so the accumulator is at most 15871 and its quotient, at most
      // 255, fits the byte.
      uint32_t accumulator = remainder * 256 + byte;
      byte = static_cast<uint8_t>(accumulator / 62);
      remainder = accumulator % 62;
      nonzero = nonzero || byte != 0;
    }
    reversed += kDigits[remainder];
  }
  while (reversed.size() < width) reversed += '0';
  return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace

base::Result<Value> RandUuidV4(const FunctionCall& call) {
  uint8_t bytes[16];
  call.random.CryptoBytes(bytes);
  // Writes version 4 into the high half of byte 6, so the third group starts with 4.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  // Sets the top two bits to 10, so the fourth group starts with 8, 9, a or b.
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return Value(std::move(text));
}

base::Result<Value> RandKsuid(const FunctionCall& call) {
  std::vector<uint8_t> bytes(20);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // 32 bits of seconds last about 136 years from the epoch.
  auto stamp = static_cast<uint32_t>(seconds.count() - kKsuidEpoch);
  // The highest byte goes first, which makes the order of the ids follow time.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(stamp >> (24 - 8 * i));
  call.random.CryptoBytes(std::span(bytes).subspan(4));
  // 27 digits are enough for 160 bits, since 62^27 is larger than 2^160.
  return Value(Base62(std::move(bytes), 27));
}

base::Result<Value> RandUlid(const FunctionCall& call) {
  static constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  uint8_t bytes[16];
  auto stamp = static_cast<uint64_t>(millis.count());
  // Keeps the low 48 bits of the milliseconds, highest byte first.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(stamp >> (40 - 8 * i));
  call.random.CryptoBytes(std::span(bytes).subspan(6));
  // 128 bits as 26 digits of 5 bits: the first digit holds the top 3 bits.
  std::string text;
  for (int digit = 0; digit < 26; ++digit) {
    int low_bit = 125 - 5 * digit;  // position of the digit's lowest bit
    uint32_t value = 0;
    for (int bit = 4; bit >= 0; --bit) {
      int position = low_bit + bit;
      // Digit 0 spans positions 125 to 129; 128 and 129 lie beyond the number and count as 0, so
      // the first digit is at most 7. Position 127 is the top bit of bytes[0].
      uint32_t set = position < 128 ? (bytes[15 - position / 8] >> (position % 8)) & 1 : 0;
      value = value << 1 | set;
    }
    text += kCrockford[value];
  }
  return Value(std::move(text));
}

}  // namespace zorv::tmpl
