/*
 * Checks that DecodeUtf8 and ToValidUtf8 put U+FFFD in place of invalid bytes, and that
 * IsValidUtf8 agrees with them about what is invalid.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace zorv::base {
namespace {

TEST(Utf8Test, InvalidBytesBecomeReplacementCharacters) {
  // A rejected lead byte is replaced alone, and each byte after it is then judged afresh. So the
  // three-byte surrogate gives three replacements, not one.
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

TEST(Utf8Test, ValidityAgreesWithReplacement) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"plain", true},           {"\xC3\xA9", true},      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true}, {"\xC0\xAF", false},     {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false},     {"\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
    const std::string replaced = ToValidUtf8(c.text);
    EXPECT_TRUE(IsValidUtf8(replaced)) << c.text;
    // Ties the two functions together: valid text must come back byte for byte, and invalid text
    // must come back changed.
    EXPECT_EQ(replaced == c.text, c.valid) << c.text;
  }
}

}  // namespace
}  // namespace zorv::base
