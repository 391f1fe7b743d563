/*
 * Pins the exact text that EncodeJsonText produces, byte for byte: number formats, key order,
 * escapes and binary values. Its second argument turns the HTML escapes on or off; the other
 * escapes apply without it. Values that JSON cannot express come back as an error.
 */
#include "httputil/json_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zorv::httputil {
namespace {

using Json = nlohmann::ordered_json;

TEST(JsonTextTest, NumbersPrintShortestWithoutExponentInNormalRange) {
  // The exponent starts at 1e21 and at 1e-7; 1e20 and 0.000001 are still written out. A double
  // with a whole value loses its fraction, so 2.0 gives 2. The 64-bit limits must come out
  // exactly, which a detour through double would round.
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {2.0, "2"},
      {0.1, "0.1"},
      {0.6000000000000001, "0.6000000000000001"},
      {-1.5, "-1.5"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-300, "1.5e-300"},
      {123456789.125, "123456789.125"},
      {Json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {Json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
  };
  for (const auto& c : cases) {
    auto text = EncodeJsonText(c.value, false);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.text);
  }
}

TEST(JsonTextTest, NonFiniteNumbersCannotBeEncoded) {
  for (double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto text = EncodeJsonText(Json{{"a", value}}, false);
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().message().find("unsupported value"), std::string::npos);
  }
}

TEST(JsonTextTest, KeepsKeyOrderAndTellsNullFromEmptyList) {
  Json value;
  value["zeta"] = 1;
  value["alpha"] = Json::array();
  value["mid"] = nullptr;
  EXPECT_EQ(*EncodeJsonText(value, false), R"({"zeta":1,"alpha":[],"mid":null})");
}

TEST(JsonTextTest, EscapesHtmlOnlyWhenAsked) {
  const Json value = {{"t", "a<b>&c"}};
  EXPECT_EQ(*EncodeJsonText(value, false), R"({"t":"a<b>&c"})");
  EXPECT_EQ(*EncodeJsonText(value, true), R"({"t":"a\u003cb\u003e\u0026c"})");
}

TEST(JsonTextTest, EscapesControlsLineSeparatorsAndInvalidUtf8) {
  const Json value = std::string("q\"\\\n\t\x01 \xE2\x80\xA8 \xff é");
  EXPECT_EQ(*EncodeJsonText(value, false), "\"q\\\"\\\\\\n\\t\\u0001 \\u2028 \\ufffd é\"");
}

TEST(JsonTextTest, BinaryIsBase64) {
  // Lengths 0 to 3 cover each padding: one byte leaves two "=", two bytes leave one, three leave
  // none.
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* text;
  } cases[] = {{{}, "\"\""}, {{'a'}, "\"YQ==\""}, {{'a', 'b'}, "\"YWI=\""}, {{'a', 'b', 'c'}, "\"YWJj\""}};
  for (const auto& c : cases) EXPECT_EQ(*EncodeJsonText(Json::binary(c.bytes), false), c.text);
}

}  // namespace
}  // namespace zorv::httputil
