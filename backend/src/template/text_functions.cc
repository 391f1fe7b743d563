/*
 * Builds repeated, replaced, trimmed and Base64 text for the template engine. RepeatText and
 * ReplaceText return a Result whose errors name the calling template function, and both pass their
 * lengths through CheckTextLength. Trimming and replacement of an empty pattern work on code
 * points from Runes, while the remaining work is done on bytes. The two Base64 directions share
 * one alphabet.
 */
#include "template/text_functions.h"

#include <optional>

#include "template/function_call.h"
#include "template/limits.h"
#include "template/unicode_text.h"

namespace zorv::tmpl {

namespace {

// A character's position is its 6-bit value: 'A' is 0, 'a' 26, '0' 52 and '/' 63. Encoding and
// decoding both index by it, so the order must not change.
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// '=' also gives -1, so the decoder has to deal with padding before it asks for a digit.
int Base64Digit(char c) {
  size_t found = kBase64Alphabet.find(c);
  return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

}  // namespace

base::Result<Value> RepeatText(std::string_view function, std::string_view text, int64_t count) {
  if (count < 0) return base::Error(std::string(function) + ": negative count " + std::to_string(count));
  // Dividing first keeps the multiplication below from wrapping to a small number that would pass
  // the length check. The empty test guards the division by zero.
  if (!text.empty() && static_cast<uint64_t>(count) > UINT64_MAX / text.size()) {
    return base::Error(std::string(function) + ": count " + std::to_string(count) + " is too large", kLimitErrorKind);
  }
  // The length is checked before reserve, so a rejected count costs no memory.
  if (base::Status status = CheckTextLength(function, static_cast<uint64_t>(count) * text.size()); !status.ok()) return status.error();
  std::string out;
  // Without this return, a huge count of empty text would loop count times to append nothing.
  if (text.empty()) return Value(std::move(out));
  out.reserve(static_cast<size_t>(count) * text.size());
  for (int64_t i = 0; i < count; ++i) out += text;
  return Value(std::move(out));
}

base::Result<Value> ReplaceText(std::string_view function, std::string_view text, std::string_view old,
                                std::string_view replacement, int64_t limit) {
  std::string out;
  uint64_t replaced = 0;
  auto may_replace = [&] { return limit < 0 || replaced < static_cast<uint64_t>(limit); };
  // An empty pattern is found at every start without moving it, so the search loop below would
  // never end. Here "ab" with replacement "-" gives "-a-b-", and with limit 2 gives "-a-b".
  if (old.empty()) {
    std::vector<char32_t> runes = Runes(text);
    uint64_t length = text.size() + replacement.size() * (runes.size() + 1);
    if (base::Status status = CheckTextLength(function, length); !status.ok()) return status.error();
    for (char32_t rune : runes) {
      if (may_replace()) {
        out += replacement;
        ++replaced;
      }
      AppendRune(rune, out);
    }
    if (may_replace()) out += replacement;
    return Value(std::move(out));
  }
  size_t start = 0;
  while (true) {
    // Once the limit is used up the search reports no match, and the rest of the text is copied
    // unchanged.
    size_t found = may_replace() ? text.find(old, start) : std::string_view::npos;
    if (found == std::string_view::npos) break;
    out.append(text.substr(start, found - start));
    out.append(replacement);
    // Checking in each round stops a growing result early instead of after the last match.
    if (base::Status status = CheckTextLength(function, out.size()); !status.ok()) return status.error();
    ++replaced;
    // The search resumes after the match in the source, so replacements are not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    start = found + old.size();
  }
  out.append(text.substr(start));
  if (base::Status status = CheckTextLength(function, out.size()); !status.ok()) return status.error();
  return Value(std::move(out));
}

std::string TrimSpace(std::string_view text) {
  std::vector<char32_t> runes = Runes(text);
  size_t begin = 0, end = runes.size();
  while (begin < end && IsSpaceRune(runes[begin])) ++begin;
  while (end > begin && IsSpaceRune(runes[end - 1])) --end;
  return FromRunes(std::vector<char32_t>(runes.begin() + begin, runes.begin() + end));
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the upper bits of
    // the group.
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    out += kBase64Alphabet[group >> 18 & 63];
    out += kBase64Alphabet[group >> 12 & 63];
    // A missing second or third byte becomes '=': "M" (77) makes the group 0x4D0000, digits 19 and
    // 16, and so "TQ==".
    out += i + 1 < bytes.size() ? kBase64Alphabet[group >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64Alphabet[group & 63] : '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int padding = 0;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding counts only in the last two places of the final group. It still shifts in six zero
      // bits, so the bytes sit where a full group has them.
      if (c == '=' && last && j >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      int digit = Base64Digit(c);
      // A digit after '=' is refused, so "TQ=A" does not decode.
      if (digit < 0 || padding > 0) return std::nullopt;
      group = group << 6 | static_cast<uint32_t>(digit);
    }
    // Each '=' drops one byte from the end: "TQ==" yields only "M".
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace zorv::tmpl
