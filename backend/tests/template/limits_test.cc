// Bounds that keep a template from exhausting the backend: each ends the
// execution with an error, and the process goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/env.h"
#include "run_template.h"
#include "template/limits.h"

namespace zorv::tmpl {
namespace {

using ::testing::HasSubstr;
using template_test::Output;
using template_test::RunTemplate;

// Runs templates that would use up memory or time and expects an error that names the limit. Some
// bounds look at one request, such as a count or the size of a result; others add up over an
// execution, such as output, range steps, statements and bytes handled. Limit errors carry
// kLimitErrorKind and pass through try, while ordinary mistakes can be caught. Several tests also
// run a smaller template that must succeed, so that a limit set too low is noticed. Texts reach
// the engine through RunTemplate, or through Output where the message alone matters.
TEST(TemplateLimitsTest, OutputIsCapped) {
  // 2 MiB per step, 40 steps: 80 MiB would be written.
  auto result = RunTemplate("{{ x := string_repeat(2097152, \"a\") }}{{ range 40 }}{{ x }}{{ end }}");
  // Asserted first because error() is read next, which needs a failed result.
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message(), HasSubstr("output longer than the limit of 67108864 bytes"));
  // Twenty steps write 41943040 bytes, which is below the cap of 67108864.
  EXPECT_TRUE(RunTemplate("{{ x := string_repeat(2097152, \"a\") }}{{ range 20 }}{{ x }}{{ end }}").ok());
}

// The messages give the size the result would have had: 1e18 copies of two bytes make
// 2000000000000000000. A count of 1e300 is first held at the largest int64, 9223372036854775807,
// and doubling that gives 18446744073709551614, which still fits 64 unsigned bits. Emoji count
// four bytes each, so 1e15 of them are reported as 4e15 bytes.
TEST(TemplateLimitsTest, CountsAreRefused) {
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"{{ string_repeat(-1, \"a\") }}", "string_repeat: negative count -1"},
      {"{{ string_repeat(1e18, \"ab\") }}", "string_repeat: result of 2000000000000000000 bytes is longer than the limit"},
      {"{{ string_repeat(1e300, \"ab\") }}", "string_repeat: result of 18446744073709551614 bytes"},
      {"{{ repeat(\"a\", -2) }}", "repeat: negative count -2"},
      {"{{ slice_index(-1) }}", "slice_index: negative count -1"},
      {"{{ slice_index(1e12) }}", "slice_index: count 1000000000000 is beyond the limit of 1000000"},
      {"{{ range 1e7 }}{{ end }}", "range over 10000000 is beyond the limit of 1000000"},
      {"{{ ints(0, 1e9) }}", "ints: more than 1000000 numbers"},
      {"{{ rand_string_ascii(1e15) }}", "rand_string_ascii: result of 1000000000000000 bytes is longer than the limit"},
      {"{{ rand_string_emoji(1e15) }}", "rand_string_emoji: result of 4000000000000000 bytes is longer than the limit"},
      {"{{ rand_string_binary(1e15) }}", "rand_string_binary: result of 1000000000000000 bytes"},
  };
  for (const auto& c : cases) EXPECT_THAT(Output(c.text), HasSubstr(c.want)) << c.text;
  // The limit is inclusive: exactly 1000000 elements are still made and ranged over.
  EXPECT_EQ(Output("{{ range slice_index(1000000) }}{{ end }}done"), "done");
}

TEST(TemplateLimitsTest, RangeStepsOfOneExecutionAreCapped) {
  // Neither loop exceeds the limit of 1000000 for a single range. Only their sum does: the inner
  // loops alone would take 11000000 steps, above the 10000000 allowed.
  auto result = RunTemplate("{{ range 1000000 }}{{ range 11 }}{{ end }}{{ end }}");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message(), HasSubstr("more than 10000000 range steps in one execution"));
}

TEST(TemplateLimitsTest, YieldRecursionIsBounded) {
  // The definition runs in place with n = 0 and yields itself without an end condition, so only
  // the depth bound can stop it.
  auto result = RunTemplate("{{ block down(n=0) }}{{ yield down(n + 1) }}{{ end }}");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message(), HasSubstr("blocks yielded more than 64 deep"));
  // With a condition the same recursion ends by itself: it prints 0 to 9 and stops at n = 10, far
  // below 64 levels.
  EXPECT_EQ(Output("{{ block down(n=0) }}{{ if n < 10 }}{{ n }}{{ yield down(n + 1) }}{{ end }}{{ end }}"),
            "0123456789");
}

TEST(TemplateLimitsTest, StatementsOfOneExecutionAreCapped) {
  // Each level yields the next twice: 2^40 blocks without the cap.
  auto result = RunTemplate(
      "{{ block b(n=0) }}{{ if n < 40 }}{{ yield b(n + 1) }}{{ yield b(n + 1) }}{{ end }}{{ end }}");
  ASSERT_FALSE(result.ok());
  // The recursion goes 40 levels deep, which the depth bound of 64 permits, so the count of
  // statements has to end it.
  EXPECT_THAT(result.error().message(), HasSubstr("more than 10000000 statements run in one execution"));
}

TEST(TemplateLimitsTest, LimitErrorsAreNotCaught) {
  // Each body exceeds a size limit of the engine or of a bounded function;
  // try must let the error through as for the output cap and the yield depth.
  struct Case {
    // The nested repeats are sized so that the inner text is allowed and the outer one is not:
    // 100000 copies of 200000 bytes are 20000000000. Likewise 40000000 bytes are fine alone, but
    // replacing each a by bb, or joining the text to itself, needs 80000000.
    std::string_view body, want;
  } cases[] = {
      {"{{ block down(n) }}{{ yield down(n) }}{{ end }}", "blocks yielded more than"},
      {"{{ string_repeat(100000, string_repeat(100000, \"ab\")) }}", "string_repeat: result of 20000000000 bytes"},
      {"{{ string_repeat(1e300, \"ab\") }}", "string_repeat: result of"},
      {"{{ repeat(string_repeat(100000, \"ab\"), 100000) }}", "repeat: result of 20000000000 bytes"},
      {"{{ slice_index(1e12) }}", "slice_index: count 1000000000000 is beyond the limit"},
      {"{{ ints(0, 1e9) }}", "ints: more than 1000000 numbers"},
      {"{{ rand_string_ascii(1e15) }}", "rand_string_ascii: result of 1000000000000000 bytes"},
      {"{{ rand_string_alphanumeric(1e15) }}", "rand_string_alphanumeric: result of"},
      {"{{ range 1e7 }}{{ end }}", "range over 10000000 is beyond the limit of 1000000"},
      {"{{ split(string_repeat(2000000, \"a\"), \"\") }}", "split: more than 1000000 parts"},
      {"{{ replace(string_repeat(40000000, \"a\"), \"a\", \"bb\") }}", "replace: result of"},
      {"{{ x := string_repeat(40000000, \"a\") }}{{ y := x + x }}", "text longer than the limit"},
  };
  for (const auto& c : cases) {
    // If the catch part did run, the execution would succeed and print "caught: ", which the
    // assertion below then shows.
    const std::string text = "{{ try }}" + std::string(c.body) + "{{ catch e }}caught: {{ e }}{{ end }}";
    auto result = RunTemplate(text);
    ASSERT_FALSE(result.ok()) << c.body << " gave " << *result;
    EXPECT_THAT(result.error().message(), HasSubstr(c.want)) << c.body;
    // The kind separates a limit from an ordinary mistake independently of the wording.
    EXPECT_TRUE(result.error().Is(kLimitErrorKind)) << c.body;
  }
  // Mistakes that are no limit stay catchable.
  for (std::string_view body : {"{{ string_repeat(-1, \"a\") }}", "{{ slice_index(-1) }}", "{{ 1 / 0 }}"}) {
    EXPECT_EQ(Output("{{ try }}" + std::string(body) + "{{ catch }}caught{{ end }}"), "caught") << body;
  }
}

TEST(TemplateLimitsTest, JoinedTextsAndValuesAreBounded) {
  // Sixteen bytes doubled 22 times are exactly 67108864, so one more doubling passes the limit.
  // All forty steps would make 16 TiB.
  auto doubling = RunTemplate("{{ s := \"0123456789abcdef\" }}{{ range 40 }}{{ s = s + s }}{{ end }}");
  ASSERT_FALSE(doubling.ok());
  EXPECT_TRUE(doubling.error().Is(kLimitErrorKind)) << doubling.error().message();
  EXPECT_THAT(Output("{{ x := string_repeat(40000000, \"a\") }}{{ y := x + x }}"),
              HasSubstr("text longer than the limit of 67108864 bytes"));
  // A list reaching a million-element list 70 times weighs 70 million.
  std::string shared = "{{ l := slice_index(1000000) }}{{ big := slice(l";
  // The text already holds one l, so counting from 1 to 69 brings it to 70.
  for (int i = 1; i < 70; ++i) shared += ", l";
  auto nested = RunTemplate(shared + ") }}");
  ASSERT_FALSE(nested.ok());
  EXPECT_THAT(nested.error().message(), HasSubstr("value larger than the limit of 67108864 bytes"));
  // The value stays tiny, so it is the nesting and not the size that is refused.
  std::string deep = "{{ l := 1 }}{{ range 100 }}{{ l = slice(l) }}{{ end }}";
  EXPECT_THAT(Output(deep), HasSubstr("lists and maps nested more than 64 deep"));
}

TEST(TemplateLimitsTest, WorkOfOneExecutionIsBounded) {
  // Making values, passing big ones to functions and comparing them all
  // count: each of these would otherwise run for hours.
  for (std::string_view text : {
           "{{ range 1000 }}{{ x := string_repeat(1000000, \"a\") }}{{ end }}",
           "{{ x := string_repeat(60000000, \"a\") }}{{ range 1000000 }}{{ if hasPrefix(x, x) }}{{ end }}{{ end }}",
           "{{ x := string_repeat(60000000, \"a\") }}{{ range 1000000 }}{{ if x == x }}{{ end }}{{ end }}",
           "{{ l := slice_index(1000000) }}{{ range 1000000 }}{{ if l == l }}{{ end }}{{ end }}",
           "{{ x := string_repeat(60000000, \"a\") }}{{ range 1000000 }}{{ y := x[1:] }}{{ end }}",
       }) {
    // Every value here is allowed by itself, as 60000000 bytes lie below the size limit, and the
    // loops print nothing and stay within 1000000 steps. What must stop them is the running total:
    // a thousand texts of 1000000 bytes already make 1000000000.
    auto result = RunTemplate(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_THAT(result.error().message(), HasSubstr("bytes handled in one execution")) << text;
  }
  // An empty separator cuts the text into single characters, here 2000000 parts.
  EXPECT_THAT(Output("{{ split(string_repeat(2000000, \"a\"), \"\") }}"), HasSubstr("split: more than 1000000 parts"));
  // Empty parts count as well, so a text of nothing but separators is refused too.
  EXPECT_THAT(Output("{{ split(string_repeat(2000000, \",\"), \",\") }}"), HasSubstr("split: more than 1000000 parts"));
}

TEST(TemplateLimitsTest, GeneratorBDiffersBetweenEnginesMadeTogether) {
  // rand_arg draws from generator B: two engines made in the same second
  // must not repeat each other's choices.
  std::string text = "{{ range 64 }}{{ rand_arg(0, 1, 2, 3, 4, 5, 6, 7, 8, 9) }}{{ end }}";
  // Both engines exist before either template runs, so the two are made as close together as
  // possible.
  auto first = NewTemplateEngine(platform::Env::Default())->Parse("t", text);
  auto second = NewTemplateEngine(platform::Env::Default())->Parse("t", text);
  ASSERT_TRUE(first.ok() && second.ok());
  // With 64 draws from ten values, equal outputs by chance have a probability of 1 in 10^64.
  EXPECT_NE(*(*first)->Execute({}), *(*second)->Execute({}));
}

}  // namespace
}  // namespace zorv::tmpl
