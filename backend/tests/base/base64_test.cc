/*
 * Checks the standard and the URL alphabet of Base64 against fixed pairs in both directions, then
 * the decoders' tolerance for missing padding and refusal of malformed text.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::base {
namespace {

struct Base64Case {
  std::string data;
  std::string standard;
  std::string url;
};

TEST(Base64Test, EncodesAndDecodesBothAlphabetsWithPadding) {
  // The bytes fb ff fe split into the six-bit values 62, 63, 63, 62, the two on which the
  // alphabets differ: "+//+" against "-__-".
  const Base64Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg=="},
      {"fo", "Zm8=", "Zm8="},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff\xfe", "+//+", "-__-"},
      {"a/b c.txt", "YS9iIGMudHh0", "YS9iIGMudHh0"},
      {"?>>", "Pz4+", "Pz4-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.data), c.standard) << c.data;
    EXPECT_EQ(Base64UrlEncode(c.data), c.url) << c.data;
    EXPECT_EQ(Base64Decode(c.standard), c.data) << c.standard;
    EXPECT_EQ(Base64UrlDecode(c.url), c.data) << c.url;
  }
}

TEST(Base64Test, DecodesWithoutPaddingAndRefusesForeignText) {
  // Three characters carry 18 bits: two bytes and two spare bits.
  EXPECT_EQ(Base64UrlDecode("Zm8"), "fo");
  EXPECT_EQ(Base64Decode("Zg"), "f");
  EXPECT_EQ(Base64UrlDecode("+//+"), std::nullopt);  // standard alphabet only
  EXPECT_EQ(Base64Decode("-__-"), std::nullopt);
  EXPECT_EQ(Base64Decode("Zm9vY"), std::nullopt);  // five characters: no whole bytes
  EXPECT_EQ(Base64Decode("Zm 9v"), std::nullopt);
}

}  // namespace
}  // namespace zorv::base
