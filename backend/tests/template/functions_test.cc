// The engine's function table, row by row: the registration order, the kind
// and form of each result, the bounds rules, argument counts and errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <set>

#include "platform/env.h"
#include "run_template.h"
#include "template/function_table.h"
#include "template/printing.h"
#include "template/unicode_text.h"

namespace zorv::tmpl {
namespace {

using Kind = Value::Kind;
using Check = std::function<bool(const std::string&)>;

// The regex is compiled once and kept in the closure, since a check runs for many draws.
// regex_match has to cover the whole string, so "[0-9]{6}" refuses seven digits without any
// anchors.
Check Matches(const char* pattern) {
  return [re = std::regex(pattern)](const std::string& s) { return std::regex_match(s, re); };
}

// Both ends are inclusive. The bounds are long double because a double would round the largest
// uint64, 18446744073709551615, up to the next power of two.
Check IntegerIn(long double low, long double high) {
  return [=](const std::string& s) {
    // Refuses fractions and exponents such as "1.5" or "1e+21", and keeps text that is not a
    // number away from stold, which would throw.
    if (!std::regex_match(s, std::regex("-?[0-9]+"))) return false;
    long double v = std::stold(s);
    return v >= low && v <= high;
  };
}

// The upper end is exclusive. The rand_float32_range row passes 2.0000001 instead of 2 so that a
// draw which rounds to 2 as a float32 still passes.
Check NumberIn(double low, double high) {
  return [=](const std::string& s) {
    // Numbers must be printed in plain decimal form, so an exponent fails even when the value is
    // in range.
    if (s.find_first_of("eE") != std::string::npos) return false;
    double v = std::stod(s);
    return v >= low && v < high;
  };
}

Check Is(std::string want) {
  return [want](const std::string& s) { return s == want; };
}

// One call and what it must give: kind is compared with the returned Value, and check sees its
// printed form. A function may have several rows, one for each edge case.
struct Row {
  std::string_view name;
  std::vector<Value> args;
  Kind kind;
  Check check;
};

// The expected registration order, compared index by index. A new function needs its name here at
// the same position, a row in Rows(), and a higher count in TableIsRegisteredInOrder.
constexpr std::string_view kTableOrder[] = {
    "rand_uuid_v4", "rand_ksuid", "rand_ulid", "time_now_rfc3339", "string_to_lower", "string_to_upper",
    "string_base64_encode", "string_base64_decode", "rand_bool", "rand_float32", "rand_float32_range",
    "rand_float64", "rand_float64_range", "rand_int8", "rand_int16", "rand_int32", "rand_uint_range", "rand_int64",
    "rand_uint64", "rand_int_range", "time_now_timestamp", "time_now_timestamp_nano", "time_now_format", "rand_arg",
    "rand_string_email", "rand_string_emoji", "rand_string_binary", "rand_string_ascii", "rand_string_alphanumeric",
    "rand_string_alphabetic", "rand_string_numeric", "string_slugify", "string_trim_space", "string_replace_all",
    "string_truncate", "string_substring", "string_repeat", "string_snake_case", "string_camel_case",
    "string_pascal_case", "string_reverse", "slice_index", "rand_file_extension", "rand_mime_type", "rand_file_name",
    "rand_crypto_etherium_address", "rand_crypto_bitcoin_address", "rand_hash_md5", "rand_hash_sha256",
    "rand_hash_sha512", "rand_person_first_name", "rand_person_first_name_female", "rand_person_first_name_male",
    "rand_person_middle_name", "rand_person_last_name", "rand_person_gender", "rand_person_gender_abbr",
    "rand_address_street", "rand_address_house_number", "rand_address_city", "rand_address_post_code",
    "rand_address_country", "rand_address_country_code", "rand_address_country_abbr", "rand_address_state",
    "rand_ip_v4", "rand_ip_v6", "rand_color_name", "rand_color_hex", "rand_color_rgb", "rand_currency_code",
    "rand_currency_name", "rand_country_code_2"};

// Number arguments are cut toward zero: 4.9 and 4.2 both become 4, -2.7 and -2.2 both become -2,
// and 6.9 asks for six digits. Integer range bounds may come in either order, so 10 and 1 draw
// from 1 to 10. A negative length gives an empty text, and two equal bounds give exactly that
// value, which lets a random function be checked with Is.
const std::vector<Row>& Rows() {
  // Built on the first call and then shared, so the regexes compile once. The text rows fix these
  // rules: string_truncate keeps the last characters for a negative count, so -2 turns "hello"
  // into "lo". string_substring counts characters and not bytes, so 1 to 3 of "aéxy" is "éx"; an
  // end of 0 means the end of the text, and an end past the length gives an empty text. Base64
  // input that is malformed or lacks its padding decodes to an empty text, not an error.
  static const std::vector<Row> kRows = {
      {"rand_uuid_v4", {}, Kind::kText, Matches("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")},
      {"rand_ksuid", {}, Kind::kText, Matches("[0-9A-Za-z]{27}")},
      {"rand_ulid", {}, Kind::kText, Matches("[0-7][0-9A-HJKMNP-TV-Z]{25}")},
      {"time_now_rfc3339", {}, Kind::kText, Matches("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})")},
      {"string_to_lower", {Value("ÄbC Σ")}, Kind::kText, Is("äbc σ")},
      {"string_to_upper", {Value("äbc σ")}, Kind::kText, Is("ÄBC Σ")},
      {"string_base64_encode", {Value("hello")}, Kind::kText, Is("aGVsbG8=")},
      {"string_base64_encode", {Value(1.5)}, Kind::kText, Is("MS41")},         // "1.5"
      {"string_base64_encode", {Value(1e21)}, Kind::kText, Is("MWUrMjE=")},    // "1e+21"
      {"string_base64_encode", {Value(int64_t{12})}, Kind::kText, Is("MTI=")},
      {"string_base64_encode", {Value(0.00001)}, Kind::kText, Is("MWUtMDU=")},  // "1e-05"
      {"string_base64_encode", {Value(123456.0)}, Kind::kText, Is("MTIzNDU2")},  // "123456"
      {"string_base64_encode", {Value(List{Value(1.0), Value("a")})}, Kind::kText, Is("WzEgYV0=")},  // "[1 a]"
      {"string_base64_decode", {Value("aGVsbG8=")}, Kind::kText, Is("hello")},
      {"string_base64_decode", {Value("not base64!")}, Kind::kText, Is("")},
      {"string_base64_decode", {Value("aGVsbG8")}, Kind::kText, Is("")},
      {"rand_bool", {}, Kind::kBool, Matches("true|false")},
      {"rand_float32", {}, Kind::kText, Matches("[0-9]+\\.[0-9]{6}")},
      {"rand_float32_range", {Value(1.0), Value(2.0)}, Kind::kFloat32, NumberIn(1, 2.0000001)},
      {"rand_float32_range", {Value(3.0), Value(3.0)}, Kind::kFloat32, Is("3")},
      {"rand_float64", {}, Kind::kFloat, Matches("[0-9]+(\\.[0-9]+)?")},
      {"rand_float64_range", {Value(-1.0), Value(1.0)}, Kind::kFloat, NumberIn(-1, 1)},
      {"rand_float64_range", {Value(2.5), Value(2.5)}, Kind::kFloat, Is("2.5")},
      {"rand_int8", {}, Kind::kInt, IntegerIn(-128, 127)},
      {"rand_int16", {}, Kind::kInt, IntegerIn(-32768, 32767)},
      {"rand_int32", {}, Kind::kInt, IntegerIn(-2147483648.0L, 2147483647.0L)},
      {"rand_uint_range", {Value(10.0), Value(1.0)}, Kind::kUint, IntegerIn(1, 10)},
      {"rand_uint_range", {Value(4.9), Value(4.2)}, Kind::kUint, Is("4")},
      {"rand_int64", {}, Kind::kInt, IntegerIn(-9223372036854775808.0L, 9223372036854775807.0L)},
      {"rand_uint64", {}, Kind::kUint, IntegerIn(0, 18446744073709551615.0L)},
      {"rand_int_range", {Value(10.0), Value(1.0)}, Kind::kInt, IntegerIn(1, 10)},
      {"rand_int_range", {Value(-2.7), Value(-2.2)}, Kind::kInt, Is("-2")},
      {"time_now_timestamp", {}, Kind::kInt, IntegerIn(1.7e9, 1e11)},
      {"time_now_timestamp_nano", {}, Kind::kInt, IntegerIn(1.7e18, 9.3e18)},
      {"time_now_format", {Value("2006")}, Kind::kText, Matches("[0-9]{4}")},
      {"rand_arg", {Value("a")}, Kind::kText, Is("a")},
      {"rand_string_email", {}, Kind::kText, Matches("[a-z]+@[a-z]+\\.[a-z]+")},
      {"rand_string_emoji", {Value(3.0)}, Kind::kText, [](const std::string& s) { return Runes(s).size() == 3; }},
      {"rand_string_binary", {Value(16.0)}, Kind::kText, Matches("[01]{16}")},
      {"rand_string_binary", {Value(-1.0)}, Kind::kText, Is("")},
      {"rand_string_ascii", {Value(5.0), Value(2.0)}, Kind::kText, Matches("[ -~]{2,5}")},
      {"rand_string_alphanumeric", {Value(8.0)}, Kind::kText, Matches("[A-Za-z0-9]{8}")},
      {"rand_string_alphabetic", {Value(1.0), Value(4.0)}, Kind::kText, Matches("[A-Za-z]{1,4}")},
      {"rand_string_numeric", {Value(6.9)}, Kind::kText, Matches("[0-9]{6}")},
      {"rand_string_numeric", {Value(-3.0)}, Kind::kText, Is("")},
      {"string_slugify", {Value("  Héllo, Wörld!! 2024 ")}, Kind::kText, Is("hello-world-2024")},
      {"string_trim_space", {Value(" \t x y \n\u00a0")}, Kind::kText, Is("x y")},
      {"string_replace_all", {Value("a.b.c"), Value("."), Value("::")}, Kind::kText, Is("a::b::c")},
      {"string_truncate", {Value("hello"), Value(-2.0)}, Kind::kText, Is("lo")},
      {"string_truncate", {Value("hello"), Value(10.0)}, Kind::kText, Is("hello")},
      {"string_truncate", {Value("hello"), Value(2.0)}, Kind::kText, Is("he")},
      {"string_truncate", {Value("hello"), Value(-10.0)}, Kind::kText, Is("hello")},
      {"string_substring", {Value(1.0), Value(3.0), Value("aéxy")}, Kind::kText, Is("éx")},
      {"string_substring", {Value(9.0), Value(0.0), Value("abc")}, Kind::kText, Is("")},
      {"string_substring", {Value(1.0), Value(0.0), Value("abc")}, Kind::kText, Is("bc")},
      {"string_substring", {Value(-1.0), Value(2.0), Value("abc")}, Kind::kText, Is("")},
      {"string_substring", {Value(2.0), Value(2.0), Value("abc")}, Kind::kText, Is("")},
      {"string_substring", {Value(0.0), Value(4.0), Value("abc")}, Kind::kText, Is("")},
      {"string_repeat", {Value(3.0), Value("ab")}, Kind::kText, Is("ababab")},
      {"string_repeat", {Value(0.0), Value("ab")}, Kind::kText, Is("")},
      {"string_snake_case", {Value("HelloWorld HTTPServer-id")}, Kind::kText, Is("hello_world_http_server_id")},
      {"string_camel_case", {Value("hello big_WORLD-now")}, Kind::kText, Is("helloBigWorldNow")},
      {"string_pascal_case", {Value("hello big_world")}, Kind::kText, Is("HelloBigWorld")},
      {"string_reverse", {Value("aé😀")}, Kind::kText, Is("😀éa")},
      {"slice_index", {Value(3.0)}, Kind::kList, Is("[0 1 2]")},
      {"slice_index", {Value(0.0)}, Kind::kList, Is("[]")},
      {"rand_file_extension", {}, Kind::kText, Matches("[a-z0-9]+")},
      {"rand_mime_type", {}, Kind::kText, Matches("[a-z]+/[a-z0-9.+-]+")},
      {"rand_file_name", {}, Kind::kText, Matches("[a-z]+_[0-9]+\\.[a-z0-9]+")},
      {"rand_crypto_etherium_address", {}, Kind::kText, Matches("0x[0-9A-Za-z]{40}")},
      {"rand_crypto_bitcoin_address", {}, Kind::kText, Matches("(bc1|3|1)[1-9A-HJ-NP-Za-km-z]{25,33}")},
      {"rand_hash_md5", {}, Kind::kText, Matches("[0-9a-f]{32}")},
      {"rand_hash_sha256", {}, Kind::kText, Matches("[0-9a-f]{64}")},
      {"rand_hash_sha512", {}, Kind::kText, Matches("[0-9a-f]{128}")},
      {"rand_person_first_name", {}, Kind::kText, Matches("[A-Z][a-z]+")},
      {"rand_person_first_name_female", {}, Kind::kText, Matches("[A-Z][a-z]+")},
      {"rand_person_first_name_male", {}, Kind::kText, Matches("[A-Z][a-z]+")},
      {"rand_person_middle_name", {}, Kind::kText, Matches("[A-Z][a-z]+")},
      {"rand_person_last_name", {}, Kind::kText, Matches("[A-Z][a-z]+")},
      {"rand_person_gender", {}, Kind::kText, Matches("male|female")},
      {"rand_person_gender_abbr", {}, Kind::kText, Matches("m|f")},
      {"rand_address_street", {}, Kind::kText, Matches("[A-Z][a-z]+ [A-Z][a-z]+")},
      {"rand_address_house_number", {}, Kind::kText,
       [](const std::string& s) {
         std::smatch m;
         // The suffix letter stays outside group 1, so "12B" is checked as the number 12.
         if (!std::regex_match(s, m, std::regex("([0-9]+)[ABC]?"))) return false;
         int n = std::stoi(m[1]);
         return n >= 1 && n <= 5000;
       }},
      {"rand_address_city", {}, Kind::kText, Matches("[A-Z][a-z]+")},
      {"rand_address_post_code", {}, Kind::kText, Matches("[0-9]{5}")},
      {"rand_address_country", {}, Kind::kText, Matches("[A-Z][a-z]+( [A-Z][a-z]+)?")},
      {"rand_address_country_code", {}, Kind::kText, Matches("[A-Z]{2}")},
      {"rand_address_country_abbr", {}, Kind::kText, Matches("[A-Z]{3}")},
      {"rand_address_state", {}, Kind::kText, Matches("[A-Z][a-z]+( [A-Z][a-z]+)?")},
      {"rand_ip_v4", {}, Kind::kText,
       [](const std::string& s) {
         std::smatch m;
         if (!std::regex_match(s, m, std::regex("([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)"))) return false;
         // The first part may not be 0, while the other three may.
         if (std::stoi(m[1]) < 1) return false;
         // Group 0 is the whole match, so the four parts are groups 1 to 4. The pattern accepts
         // any run of digits, and this loop is what refuses 256. It has no minus sign, so no lower
         // bound is needed.
         for (int i = 1; i <= 4; ++i) {
           if (std::stoi(m[i]) > 255) return false;
         }
         return true;
       }},
      {"rand_ip_v6", {}, Kind::kText, Matches("[1-8]{4}(:[1-8]{4}){7}")},
      {"rand_color_name", {}, Kind::kText, Matches("[a-z]+")},
      {"rand_color_hex", {}, Kind::kText, Matches("#[0-9A-F]{6}")},
      {"rand_color_rgb", {}, Kind::kText,
       [](const std::string& s) {
         std::smatch m;
         if (!std::regex_match(s, m, std::regex("([0-9]+),([0-9]+),([0-9]+)"))) return false;
         // As with the IPv4 row, the pattern limits only the shape, and the range of 0 to 255 is
         // enforced here.
         for (int i = 1; i <= 3; ++i) {
           if (std::stoi(m[i]) > 255) return false;
         }
         return true;
       }},
      {"rand_currency_code", {}, Kind::kText, Matches("[A-Z]{3}")},
      {"rand_currency_name", {}, Kind::kText, Matches("[A-Z][A-Za-z ]+")},
      {"rand_country_code_2", {}, Kind::kText, Matches("[A-Z]{2}")},
  };
  return kRows;
}

class TemplateFunctionsTest : public ::testing::Test {
 protected:
  // Calls the function directly, without the parser. That lets a test pass kinds that a number
  // literal does not produce, such as int64 or Float32.
  base::Result<Value> Call(std::string_view name, const std::vector<Value>& args) {
    return engine_->functions().at(std::string(name)).AsFunction()(args);
  }
  // GoogleTest creates a new fixture object for each test, so each test gets its own engine.
  std::shared_ptr<TemplateEngine> engine_ = NewTemplateEngine(platform::Env::Default());
};

TEST_F(TemplateFunctionsTest, TableIsRegisteredInOrder) {
  auto table = FunctionTable();
  // This must be an ASSERT: kTableOrder has 73 entries, and with a longer table the loop below
  // would read past its end.
  ASSERT_EQ(table.size(), 73u);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].name, kTableOrder[i]) << "row " << i + 1;
  // The engine looks functions up by name, so an equal count shows that no row was lost to a
  // repeated name.
  EXPECT_EQ(engine_->functions().size(), 73u);
}

TEST_F(TemplateFunctionsTest, EveryRowGivesItsKindAndForm) {
  std::set<std::string_view> covered;
  for (const Row& row : Rows()) {
    covered.insert(row.name);
    // Most results are random, so a single draw could miss a form that turns up only now and then.
    // Rows with a fixed result simply repeat.
    for (int draw = 0; draw < 200; ++draw) {
      auto result = Call(row.name, row.args);
      ASSERT_TRUE(result.ok()) << row.name << ": " << result.error().message();
      EXPECT_EQ(result->kind(), row.kind) << row.name;
      std::string printed = Printed(*result);
      if (!row.check(printed)) {
        ADD_FAILURE() << row.name << " wrote " << printed;
        // Leaves only the draw loop: a bad row is reported once with the text it wrote, and the
        // remaining rows still run.
        break;
      }
    }
  }
  // Catches a function that was added to the order list without a row in Rows().
  for (std::string_view name : kTableOrder) EXPECT_TRUE(covered.count(name)) << name << " has no row test";
}

// Each argument is the number 1.0, which is the wrong kind for text functions such as
// string_to_upper. Getting the count message and not a kind message shows that the count is
// checked first.
TEST_F(TemplateFunctionsTest, ArgumentCountsAreCheckedFirst) {
  for (const FunctionRow& row : FunctionTable()) {
    // With no upper limit there is no call with too many arguments. The lower limit of such a row
    // is skipped here as well.
    if (row.max_args == kAnyCount) continue;
    std::vector<Value> too_many(row.max_args + 1, Value(1.0));
    auto result = Call(row.name, too_many);
    ASSERT_FALSE(result.ok()) << row.name;
    EXPECT_EQ(result.error().message(), "unexpected number of arguments in a call to " + std::string(row.name));
    // With a minimum of 0 there is no smaller count to try, and min_args - 1 would not be a valid
    // vector size.
    if (row.min_args > 0) {
      auto too_few = Call(row.name, std::vector<Value>(row.min_args - 1, Value(1.0)));
      ASSERT_FALSE(too_few.ok()) << row.name;
      EXPECT_EQ(too_few.error().message(), "unexpected number of arguments in a call to " + std::string(row.name));
    }
  }
}

TEST_F(TemplateFunctionsTest, NumberArgumentsTakeFloatingPointValuesOnly) {
  for (std::string_view name : {"rand_int_range", "rand_uint_range", "rand_float64_range", "rand_float32_range"}) {
    // The second argument is a valid 5.0, so the message has to point at argument 1. An int64 is
    // refused even though its value is a whole number in range.
    auto result = Call(name, {Value(int64_t{1}), Value(5.0)});
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error().message(), std::string(name) + ": argument 1 must be a number, not integer");
  }
  // Float32 is accepted next to double, so the rule concerns floating-point kinds and not one
  // width.
  EXPECT_TRUE(Call("rand_int_range", {Value(Float32{1}), Value(5.0)}).ok());
  // The text "2" is not converted to a number. Only the failure is checked, not its wording.
  auto text = Call("string_repeat", {Value("2"), Value("x")});
  ASSERT_FALSE(text.ok());
}

TEST_F(TemplateFunctionsTest, RandomChoicesCoverTheirValues) {
  std::set<std::string> bools, ints, args, suffixes;
  // Enough draws that a missing value points to a fault and not to chance: with ten equally likely
  // integers, the chance of missing a given one is 0.9 to the power of 2000.
  for (int i = 0; i < 2000; ++i) {
    bools.insert(Printed(*Call("rand_bool", {})));
    ints.insert(Printed(*Call("rand_int_range", {Value(10.0), Value(1.0)})));
    args.insert(Printed(*Call("rand_arg", {Value("a"), Value("b"), Value("c")})));
    std::string house = Printed(*Call("rand_address_house_number", {}));
    // Records the letter after the number, or an empty text when there is none: "12B" adds "B" and
    // "120" adds "". The cast is needed because isdigit is undefined for negative char values.
    suffixes.insert(std::isdigit(static_cast<unsigned char>(house.back())) ? "" : house.substr(house.size() - 1));
  }
  EXPECT_EQ(bools, (std::set<std::string>{"true", "false"}));
  // Ten distinct values mean that both ends, 1 and 10, can be drawn, given that the row test
  // already holds the results to that range.
  EXPECT_EQ(ints.size(), 10u);
  EXPECT_EQ(args, (std::set<std::string>{"a", "b", "c"}));
  EXPECT_EQ(suffixes, (std::set<std::string>{"", "A", "B", "C"}));
}

TEST_F(TemplateFunctionsTest, RandArgKeepsTheArgumentsType) {
  // With a single argument the choice is certain, so the kind can be checked exactly: an int64
  // must come back as an integer, not as a text or a floating-point number.
  auto only = Call("rand_arg", {Value(int64_t{5})});
  ASSERT_TRUE(only.ok());
  EXPECT_EQ(only->kind(), Kind::kInt);
  // The piped value becomes the argument even though rand_arg is written without parentheses.
  EXPECT_EQ(template_test::Output("{{ \"only\" | rand_arg }}"), "only");
}

TEST_F(TemplateFunctionsTest, IdentifiersAreUnique) {
  // One set serves all three kinds. Their lengths are 36, 27 and 26 characters, so a repeat can
  // only come from the same function.
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    for (std::string_view name : {"rand_uuid_v4", "rand_ksuid", "rand_ulid"}) {
      EXPECT_TRUE(seen.insert(Printed(*Call(name, {}))).second) << name;
    }
  }
}

// Repeats some edge cases from template source, so that literals, the minus sign and printing take
// part as well.
TEST_F(TemplateFunctionsTest, EdgeCasesThroughTemplates) {
  using template_test::Output;
  EXPECT_EQ(Output("{{ string_truncate(\"hello\", -2) }}"), "lo");
  EXPECT_EQ(Output("{{ string_base64_decode(\"%%%\") }}"), "");
  EXPECT_THAT(Output("{{ rand_int_range(10, 1) }}"), ::testing::MatchesRegex("([1-9]|10)"));
  EXPECT_THAT(Output("{{ rand_float64() }}"), ::testing::Not(::testing::HasSubstr("e")));
  // "<" is the byte 0x3C, which encodes to "PA==". Had the argument been HTML-escaped to "&lt;"
  // first, the result would be longer.
  EXPECT_EQ(Output("{{ string_base64_encode(\"<\") }}"), "PA==");
}

}  // namespace
}  // namespace zorv::tmpl
