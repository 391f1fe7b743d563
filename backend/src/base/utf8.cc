/*
 * Walks text one UTF-8 sequence at a time. ValidUtf8Length decides what counts as a sequence, and
 * the three loops below differ only in what they do when it answers 0: stop, or put U+FFFD for
 * that one byte and go on with the next.
 */
#include "base/utf8.h"

#include <cstdint>

namespace zorv::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Needs a sequence whose length and continuation bytes were already checked. C3 A9 gives 0x03 from
// the lead, shifted by six and joined with 0x29: 0xE9.
char32_t DecodeValid(std::string_view text, size_t pos, size_t length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  if (length == 1) return byte(0);
  static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t code = byte(0) & kLeadMask[length];
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (byte(k) & 0x3F);
  return code;
}

}  // namespace

// The caller must pass a pos inside the text, as the first byte is read unchecked.
size_t ValidUtf8Length(std::string_view text, size_t pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return 1;
  size_t length;
  char32_t min_code;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min_code = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min_code = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min_code = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) return 0;
  }
  const char32_t code = DecodeValid(text, pos, length);
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
  if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = ValidUtf8Length(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::vector<char32_t> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = ValidUtf8Length(text, pos);
    out.push_back(length == 0 ? U'\uFFFD' : DecodeValid(text, pos, length));
    pos += length == 0 ? 1 : length;
  }
  return out;
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  // Enough for valid text; each replaced byte grows to three.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = ValidUtf8Length(text, pos);
    if (length == 0) {
      out += kReplacement;
      ++pos;
    } else {
      out += text.substr(pos, length);
      pos += length;
    }
  }
  return out;
}

}  // namespace zorv::base
