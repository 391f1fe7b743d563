/*
 * Checks the small text helpers: quoting, trimming, ASCII case, Base32, whole-number parsing and
 * splitting. Most tests run a table of inputs and expected results, and none depends on another.
 * Much of the input sits at an edge, such as empty text, bytes outside ASCII, embedded NULs and
 * numbers one past the range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/base32.h"
#include "base/numbers.h"

namespace zorv::base {
namespace {

TEST(QuoteTest, EscapesQuotesBackslashesAndControlCharacters) {
  // Newline, tab and carriage return have short escapes, while other control characters become \x
  // and two hex digits, even \b and \f. Bytes above ASCII pass unchanged. Texts with a NUL need an
  // explicit length, since a plain literal would end at it.
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {std::string("\0\b\f\v", 4), R"("\x00\x08\x0c\x0b")"},
      {"9 223 372", R"("9 223 372")"},
      {"héllo", "\"héllo\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.quoted) << c.text;
}

TEST(TrimSpaceTest, DropsAsciiWhiteSpaceAtBothEndsOnly) {
  // NUL does not count as white space, so the last row comes back whole, and white space between
  // words stays.
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"plain", "plain"},
      {"  two words\t", "two words"},
      {"\r\nline\r\n", "line"},
      {"a \n b", "a \n b"},
      {"\xC2\xA0nbsp\xC2\xA0", "\xC2\xA0nbsp\xC2\xA0"},  // not ASCII white space
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.text), c.trimmed) << c.text;
}

TEST(AsciiTest, ComparesAndChangesOnlyAsciiLetters) {
  EXPECT_TRUE(EqualsIgnoreCase("Content-Type", "content-TYPE"));
  EXPECT_FALSE(EqualsIgnoreCase("Content-Type", "Content-Typ"));
  EXPECT_TRUE(StartsWithIgnoreCase("<!DOCTYPE html>", "<!doctype"));
  // A text shorter than the prefix is simply no match.
  EXPECT_FALSE(StartsWithIgnoreCase("<!DOC", "<!doctype"));
  EXPECT_EQ(AsciiToLower("ZORV://LocalHost"), "zorv://localhost");
  EXPECT_EQ(AsciiToUpper("patch-É"), "PATCH-É");
}

TEST(Base32Test, RoundTripsWithEitherAlphabet) {
  const std::vector<uint8_t> bytes = {0x4d, 0x88, 0xe1, 0x5b, 0x60, 0xf4, 0x86, 0xe4, 0x28, 0x41, 0x2d, 0xc9};
  const std::string hex = Base32Encode(bytes, kBase32HexLowerAlphabet);
  // Twelve bytes are 96 bits, which at five bits a character take 20 characters, the last one only
  // partly used.
  EXPECT_EQ(hex, "9m4e2mr0ui3e8a215n4g");
  EXPECT_EQ(Base32Decode(hex, kBase32HexLowerAlphabet), bytes);
  // Three bytes are 24 bits and fill five characters. The padding with = that standard Base32 adds
  // is not written, and decoding does not need it.
  EXPECT_EQ(Base32Encode(std::vector<uint8_t>{'f', 'o', 'o'}, kBase32StdAlphabet), "MZXW6");
  EXPECT_EQ(Base32Decode("MZXW6", kBase32StdAlphabet), (std::vector<uint8_t>{'f', 'o', 'o'}));
  // One character outside the alphabet refuses the whole text instead of being skipped.
  EXPECT_EQ(Base32Decode("MZ!W6", kBase32StdAlphabet), std::nullopt);
}

TEST(ParseInt64Test, AcceptsOnlyWholeSignedNumbersThatFit) {
  // A single leading sign is allowed, but a sign needs digits right after it. The lowest value is
  // accepted although its magnitude does not fit a positive int64_t.
  const struct {
    std::string_view text;
    std::optional<int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-3", -3},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1a", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt64(c.text), c.value) << c.text;
}

TEST(ParseUint64Test, AcceptsOnlyDigitsThatFit) {
  // Unlike ParseInt64, this refuses even a plus sign. Both oversized rows have 20 digits, as the
  // largest value does, so counting digits cannot tell them apart.
  const struct {
    std::string_view text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"+7", std::nullopt},
      {"-3", std::nullopt},
      {"", std::nullopt},
      {"1a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUint64(c.text), c.value) << c.text;
}

TEST(SplitTest, KeepsEmptyPieces) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(Split("$JS.ACK.s.c", '.'), (Pieces{"$JS", "ACK", "s", "c"}));
  // There is always one piece more than there are separators: three dots give four pieces, and
  // empty text gives one empty piece.
  EXPECT_EQ(Split("a..b.", '.'), (Pieces{"a", "", "b", ""}));
  EXPECT_EQ(Split("", '.'), (Pieces{""}));
  EXPECT_EQ(Split("plain", '.'), (Pieces{"plain"}));
}

}  // namespace
}  // namespace zorv::base
