/*
 * Checks that decoding and repairing UTF-8 put U+FFFD in place of malformed bytes and leave valid
 * text as it is.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace zorv::base {
namespace {

TEST(Utf8Test, InvalidBytesBecomeReplacementCharacters) {
  // The refused multi-byte sequences cost one U+FFFD per byte: the three-byte surrogate gives
  // three of them, not one.
  const struct {
    std::string text;
    std::u32string code_points;
  } cases[] = {
      {"aé€😀", U"aé€😀"},
      {"\xff", U"\uFFFD"},
      {"a\xC3", U"a\uFFFD"},                     // cut short
      {"\xC0\xAF", U"\uFFFD\uFFFD"},             // overlong '/'
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},   // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    const std::vector<char32_t> decoded = DecodeUtf8(c.text);
    EXPECT_EQ(std::u32string(decoded.begin(), decoded.end()), c.code_points) << c.text;
  }
  EXPECT_EQ(ToValidUtf8("ok\xff!"), "ok\xEF\xBF\xBD!");
  EXPECT_EQ(ToValidUtf8("aé€"), "aé€");
}

}  // namespace
}  // namespace zorv::base
