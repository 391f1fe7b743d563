// Parse errors with their "template: /NAME:LINE: message" form, execution
// errors naming template and line, and errors raised by functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/env.h"
#include "run_template.h"

namespace zorv::tmpl {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each call builds its own engine, so cases cannot affect one another. A text that parses gives
// "parsed", so a case that should fail shows up as a plain mismatch and error() is not read on a
// successful result.
std::string ParseError(std::string_view name, std::string_view text) {
  auto compiled = NewTemplateEngine(platform::Env::Default())->Parse(name, text);
  return compiled.ok() ? "parsed" : compiled.error().message();
}

TEST(TemplateParseErrorTest, FormNamesTemplateAndLine) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"a\nb {{ x", "template: /subject:2: unclosed action"},
      {"{* never closed", "template: /subject:1: unclosed comment"},
      {"\n\n{{ a @ b }}", "template: /subject:3: unrecognized character in action: @"},
      {"{{ if true }}\nno end", "template: /subject:2: unexpected end of template in if started on line 1"},
      {"{{ end }}", "template: /subject:1: unexpected end"},
      {"{{ }}", "template: /subject:1: missing value in action"},
      {"{{ \"open }}", "template: /subject:1: unterminated quoted string"},
      {"{{ 1 + }}", "template: /subject:1: unexpected end of action in operand"},
      {"{{ f(_) }}", "template: /subject:1: _ is only allowed as an argument of a pipe stage"},
      {"{{ x | f(_, _) }}", "template: /subject:1: more than one _ in a pipe stage"},
      {"{{ include \"other\" }}", "template: /subject:1: include: template \"other\" not found: no other templates are available"},
      {"{{ import \"x\" }}", "template: /subject:1: import: template \"x\" not found: no other templates are available"},
      {"{{ extends \"x\" }}", "template: /subject:1: extends: template \"x\" not found: no other templates are available"},
      {"{{ if := 1 }}", "template: /subject:1: unexpected \":=\" in operand"},
      {"{{ block a() }}{{ end }}{{ block a() }}{{ end }}", "template: /subject:1: block a defined twice"},
      {"{{ 12ab }}", "template: /subject:1: bad number syntax: 12a"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError("subject", c.text), c.want) << c.text;
}

TEST(TemplateParseErrorTest, NameIsLabelledWithASlash) {
  // The text "{{" is there only to force a parse error that carries the label. Backslashes become
  // slashes, and a leading slash is added only when the name has none, so "/abs" does not turn
  // into "//abs".
  EXPECT_THAT(ParseError("dir\\payload.json", "{{"), StartsWith("template: /dir/payload.json:1: "));
  EXPECT_THAT(ParseError("/abs", "{{"), StartsWith("template: /abs:1: "));
  // These names end in a separator, in a lone dot, or are empty. The text "x" has nothing wrong in
  // it, so the error can only come from the name, and it carries no template label.
  for (std::string_view bad : {"", "dir/", ".", "dir/.", "/", "dir\\"}) {
    EXPECT_EQ(ParseError(bad, "x"), "template path has no base name") << bad;
  }
}

TEST(TemplateParseErrorTest, UnknownNamesParseAndFailWhenRun) {
  // Names are looked up during execution, because the variables handed to Execute may supply them.
  // Parse therefore has to accept a name it does not know.
  auto compiled = NewTemplateEngine(platform::Env::Default())->Parse("t", "{{ no_such_function(1) }}");
  ASSERT_TRUE(compiled.ok());
  auto result = (*compiled)->Execute({});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "template: /t:1: undefined name \"no_such_function\"");
}

TEST(TemplateParseErrorTest, NestingIsBounded) {
  std::string deep(5000, '(');
  // The parentheses balance, so depth is the only thing wrong with this text.
  EXPECT_THAT(ParseError("t", "{{ " + deep + "1" + std::string(5000, ')') + " }}"), HasSubstr("nested too deeply"));
  std::string chain = "{{ 1";
  // No brackets here: a flat chain of 5000 additions has to hit the nesting limit too.
  for (int i = 0; i < 5000; ++i) chain += " + 1";
  EXPECT_THAT(ParseError("t", chain + " }}"), HasSubstr("nested too deeply"));
  std::string ifs;
  // None of these ifs is closed, so the limit must trip while they are being opened, before the
  // parser reaches the end of the text and reports a missing end.
  for (int i = 0; i < 500; ++i) ifs += "{{ if true }}";
  EXPECT_THAT(ParseError("t", ifs), HasSubstr("nested too deeply"));
}

TEST(TemplateExecutionErrorTest, LanguageErrorsNameTemplateAndLine) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"line1\n{{ missing }}", "template: /test:2: undefined name \"missing\""},
      {"{{ x := 1 }}\n\n{{ x() }}", "template: /test:3: cannot call a number: it is not a function"},
      {"{{ slice(1)[3] }}", "template: /test:1: index 3 out of range"},
      {"{{ slice(1)[0:5] }}", "template: /test:1: slice bounds [0:5] out of range"},
      {"{{ 1 / 0 }}", "template: /test:1: division by zero"},
      {"{{ 1 < \"a\" }}", "template: /test:1: cannot compare number and text"},
      {"{{ true + 1 }}", "template: /test:1: invalid operation: boolean + number"},
      {"{{ rand_bool }}", "template: /test:1: a function is written without calling it: add ()"},
      {"{{ (1).x }}", "template: /test:1: cannot read field x of a number"},
      {"{{ yield nothing() }}", "template: /test:1: block nothing is not defined"},
  };
  // The table holds bare messages, and the "ERROR: " that Output puts before a failure is added
  // here.
  for (const Case& c : cases) EXPECT_EQ(template_test::Output(c.text), "ERROR: " + std::string(c.want)) << c.text;
}

// Errors raised inside a function come through without the "template: /test:1: " label that
// language errors carry.
TEST(TemplateExecutionErrorTest, FunctionErrorsKeepTheirText) {
  EXPECT_EQ(template_test::Output("{{ rand_bool(1) }}"), "ERROR: unexpected number of arguments in a call to rand_bool");
  EXPECT_EQ(template_test::Output("{{ rand_arg() }}"), "ERROR: rand_arg requires at least one argument");
  // msg_count returns an int64, which the function refuses as "integer". A literal 1 in a template
  // is a floating-point value, which is why the string_to_upper message below calls it "number".
  EXPECT_EQ(template_test::Output("{{ rand_int_range(msg_count(), 5) }}", {{"msg_count", Value(Function(
      [](std::span<const Value>) -> base::Result<Value> { return Value(int64_t{1}); }))}}),
            "ERROR: rand_int_range: argument 1 must be a number, not integer");
  EXPECT_EQ(template_test::Output("{{ string_to_upper(1) }}"), "ERROR: string_to_upper: argument 1 must be a text, not number");
}

// The text before the failing action has already been produced when the error occurs, yet the
// caller must get a failed result and not the partial output.
TEST(TemplateExecutionErrorTest, NothingWrittenIsReturnedOnError) {
  auto result = template_test::RunTemplate("written{{ missing() }}");
  ASSERT_FALSE(result.ok());
}

}  // namespace
}  // namespace zorv::tmpl
