// The semantics the evaluator fixes where the language leaves them open:
// the left operand's kind decides arithmetic, division by zero is an error,
// comparison across kinds, and truth.
#include <gtest/gtest.h>

#include "run_template.h"

namespace zorv::tmpl {
namespace {

using template_test::Output;

// Checks how the evaluator combines values of different kinds, by rendering small expressions and
// comparing the printed result or the full error text. The shared kVars supply integers, which the
// templates obtain by calling functions made here, next to one unsigned variable; number literals
// in the texts are floating. The tables cover arithmetic, its errors, comparison and truth in
// turn.
Value IntFunction(int64_t value) {
  return Value(Function([value](std::span<const Value>) -> base::Result<Value> { return Value(value); }));
}

// n, big and min have to be called, as in n(), while u is read directly. The two extreme values
// let a template reach overflow in a single operation.
const VarMap kVars = {
    {"n", IntFunction(7)},
    {"big", IntFunction(INT64_MAX)},
    {"min", IntFunction(INT64_MIN)},
    {"u", Value(uint64_t{5})},
};

// In the saturated row 1e300 becomes 9223372036854775807, and adding 7 wraps to
// -9223372036854775802. The smallest integer divided by -1 has no int64 result, so the evaluator
// must handle that pair itself: the plain C++ division is undefined.
TEST(TemplateOperatorsTest, LeftOperandKindDecides) {
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"{{ n() + 1.9 }}", "8"},           // integer left: right truncated
      {"{{ n() / 2 }}", "3"},             // integer division
      {"{{ 1.5 + n() }}", "8.5"},         // float left: integer widened
      {"{{ 7.0 / 2 }}", "3.5"},
      {"{{ n() % 4 }}", "3"},
      {"{{ 7.5 % 2 }}", "1.5"},
      {"{{ u + 1 }}", "6"},
      {"{{ u - 6 }}", "18446744073709551615"},  // unsigned wraps
      {"{{ big() + 1 }}", "-9223372036854775808"},  // integers wrap
      {"{{ min() / (0 - 1) }}", "-9223372036854775808"},
      {"{{ min() % (0 - 1) }}", "0"},
      {"{{ n() + 1e300 }}", "-9223372036854775802"},  // saturated, then wrapped
      {"{{ \"a\" + n() }}", "a7"},
      {"{{ \"a\" + 1.5 }}", "a1.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Output(c.text, kVars), c.want) << c.text;
}

TEST(TemplateOperatorsTest, ErrorsOfArithmetic) {
  for (std::string_view text : {"{{ 1 / 0 }}", "{{ n() / 0 }}", "{{ n() % 0 }}", "{{ 1.0 % 0 }}", "{{ u / 0 }}"}) {
    // Floating operands fail as well, where C++ would give an infinity for 1.0 / 0.
    EXPECT_EQ(Output(text, kVars), "ERROR: template: /test:1: division by zero") << text;
  }
  // The order matters: text + number joins, but number + text is refused.
  EXPECT_EQ(Output("{{ 1 + \"a\" }}", kVars), "ERROR: template: /test:1: invalid operation: number + text");
  EXPECT_EQ(Output("{{ \"a\" - 1 }}", kVars), "ERROR: template: /test:1: invalid operation: text - number");
  EXPECT_EQ(Output("{{ -\"a\" }}", kVars), "ERROR: template: /test:1: invalid operation: - text");
}

// min() < u needs a comparison by value: converted to unsigned, the smallest int64 would become
// 2^63 and exceed 5. The last row compares not-a-number with itself, which is unequal.
TEST(TemplateOperatorsTest, Comparisons) {
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"{{ n() == 7 }}", "true"},          // numbers compare by value across kinds
      {"{{ u == 5 }} {{ u < n() }}", "true true"},
      {"{{ min() < u }}", "true"},
      {"{{ \"1\" == 1 }}", "false"},       // different kinds are unequal, not an error
      {"{{ nil == nil }} {{ nil == false }}", "true false"},
      {"{{ slice(1, \"a\") == slice(1, \"a\") }}", "true"},
      {"{{ \"abc\" < \"abd\" }}", "true"},
      {"{{ (0.0 * (1e308 * 10)) == (0.0 * (1e308 * 10)) }}", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(Output(c.text, kVars), c.want) << c.text;
  // Booleans can be tested for equality but have no order, so this is an error and not false.
  EXPECT_EQ(Output("{{ true < false }}"), "ERROR: template: /test:1: cannot compare boolean and boolean");
}

// Only emptiness counts for texts, lists and maps, not what they hold: "0" and slice(0) are true
// although 0 itself is false.
TEST(TemplateOperatorsTest, Truth) {
  struct Case {
    std::string_view value;
    bool truth;
  } cases[] = {
      {"nil", false}, {"false", false}, {"0", false},      {"0.0", false},   {"\"\"", false},
      {"slice()", false}, {"map()", false}, {"true", true}, {"1", true},      {"-1", true},
      {"\"0\"", true},  {"slice(0)", true}, {"map(\"a\", 0)", true}, {"n()", true}, {"u", true},
  };
  for (const auto& c : cases) {
    std::string text = "{{ if " + std::string(c.value) + " }}T{{ else }}F{{ end }}";
    EXPECT_EQ(Output(text, kVars), c.truth ? "T" : "F") << c.value;
  }
}

}  // namespace
}  // namespace zorv::tmpl
