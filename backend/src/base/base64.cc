/*
 * Converts between bytes and 6-bit characters; the four public functions differ only in the
 * alphabet they hand to the shared Encode and Decode. Encode works on whole groups of three bytes
 * and then pads the tail, while Decode gathers bits and emits a byte whenever eight are there.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace zorv::base {
namespace {

constexpr std::string_view kStdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Encode(std::string_view data, std::string_view alphabet) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  // Goes through uint8_t because a negative char would widen with its high bits set and spill into
  // the neighbouring bytes of n.
  auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(data[at])); };
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  size_t rest = data.size() - i;
  if (rest == 0) return out;
  // One or two bytes remain, with zeros in the missing places: "M" (77) gives the indexes 19 and
  // 16, so "TQ==".
  uint32_t n = byte(i) << 16;
  if (rest == 2) n |= byte(i + 1) << 8;
  out += alphabet[(n >> 18) & 63];
  out += alphabet[(n >> 12) & 63];
  out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
  out += '=';
  return out;
}

std::optional<std::string> Decode(std::string_view text, std::string_view alphabet) {
  std::array<int, 256> values;
  values.fill(-1);
  for (size_t i = 0; i < alphabet.size(); ++i) values[static_cast<uint8_t>(alphabet[i])] = static_cast<int>(i);
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A lone last character carries 6 bits, too few for a byte; two yield one byte and three yield
  // two.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int value = values[static_cast<uint8_t>(c)];
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view data) { return Encode(data, kStdAlphabet); }
std::string Base64UrlEncode(std::string_view data) { return Encode(data, kUrlAlphabet); }
std::optional<std::string> Base64Decode(std::string_view text) { return Decode(text, kStdAlphabet); }
std::optional<std::string> Base64UrlDecode(std::string_view text) { return Decode(text, kUrlAlphabet); }

}  // namespace zorv::base
