// The template language: text and actions, literals, operators and their
// precedence, pipes, statements, trim markers, comments, escaping and the
// printing of every value kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_template.h"

namespace zorv::tmpl {
namespace {

using template_test::Output;

// Feeds short template texts through a fresh engine and compares the whole output with the
// expected text. A row pairs a text with its output, and ExpectAll renders row after row through
// Output, so no row sees variables or blocks that another one made. A failed parse or execution
// comes back as "ERROR: " and its message, so it shows up as a mismatch in a table. Checks that
// need a context value, or only part of an error message, call Output directly beside the tables.
struct Case {
  std::string_view name;
  std::string_view text;
  std::string_view want;
};

// The same vars go to every row, while the engine is made anew inside Output. EXPECT_EQ rather
// than ASSERT_EQ lets the remaining rows run after a mismatch, and the name and text identify the
// row that failed.
void ExpectAll(std::initializer_list<Case> cases, const VarMap& vars = {}) {
  for (const Case& c : cases) EXPECT_EQ(Output(c.text, vars), c.want) << c.name << ": " << c.text;
}

// Numbers beyond the range of a double are not parse errors: 1e400 becomes +Inf and 1e-400 becomes
// 0. A character constant gives the code point and not its bytes, so 'é' prints 233. The wanted
// text with \xA9 is split before "A" because C++ would otherwise read the A as a further hex
// digit.
TEST(TemplateLanguageTest, TextAndLiterals) {
  ExpectAll({
      {"plain text is copied", "a } b {", "a } b {"},
      {"text outside actions is not escaped", "<a href='x'>&", "<a href='x'>&"},
      {"quoted text with escapes", R"({{ "a\tb\u00e9\x41" }})", "a\tb\xC3\xA9" "A"},
      {"raw text spans lines", "{{ `a\\n\nb` }}", "a\\n\nb"},
      {"character constant is its code point", "{{ 'a' }} {{ '\\n' }} {{ 'é' }}", "97 10 233"},
      {"decimal number", "{{ 42 }}", "42"},
      {"fraction and exponent", "{{ 1.5 }} {{ 2e3 }} {{ 25e-1 }}", "1.5 2000 2.5"},
      {"hex number", "{{ 0xff }} {{ 0X10 }}", "255 16"},
      {"literal beyond the range", "{{ 1e400 }} {{ 1e-400 }} {{ 1E-400 }}", "+Inf 0 0"},
      {"signed number", "{{ -3 }} {{ +3 }}", "-3 3"},
      {"booleans and nil", "{{ true }} {{ false }}[{{ nil }}]", "true false[]"},
  });
}

TEST(TemplateLanguageTest, PrintsEveryValueKind) {
  // The map is built with b before a, so the wanted "map[a:x b:2]" shows that printing follows key
  // order and not the order of insertion.
  VarMap vars = {
      {"i8", Value(int64_t{-8})},
      {"u", Value(uint64_t{18446744073709551615u})},
      {"f32", Value(Float32{0.1f})},
      {"list", Value(List{Value(1.0), Value("a"), Value(true)})},
      {"map", Value(Map{{"b", Value(2.0)}, {"a", Value("x")}})},
      {"nested", Value(List{Value(List{Value(1.0)}), Value(Map{})})},
      {"error", Value(ErrorValue{"it broke"})},
  };
  // Floats print the shortest digits that read back as the same double, which is why 0.1f shows
  // its widening error and 0.1 + 0.2 ends in 4. Infinity is reached by overflow, as 1e308 * 10
  // exceeds the largest double, and zero times that infinity gives the not-a-number value.
  ExpectAll({
      {"integer", "{{ i8 }}", "-8"},
      {"unsigned", "{{ u }}", "18446744073709551615"},
      {"32-bit float widened", "{{ f32 }}", "0.10000000149011612"},
      {"list", "{{ list }}", "[1 a true]"},
      {"map in key order", "{{ map }}", "map[a:x b:2]"},
      {"nested", "{{ nested }}", "[[1] map[]]"},
      {"error value prints its message", "{{ error }}", "it broke"},
      {"large float without exponent", "{{ 1e21 }}", "1000000000000000000000"},
      {"small float without exponent", "{{ 0.000001 }}", "0.000001"},
      {"shortest round trip", "{{ 0.1 + 0.2 }}", "0.30000000000000004"},
      {"not a number", "{{ 0.0 * (1e308 * 10) }}", "Nan"},
      {"infinities", "{{ 1e308 * 10 }} {{ -1e308 * 10 }}", "+Inf -Inf"},
  }, vars);
}

// Escaping happens when a value is printed, and functions whose result is already escaped must not
// be escaped again: safeHtml("<b>") gives &lt;b&gt; and not &amp;lt;b&amp;gt;. json returns
// ordinary text, so its quotes are escaped, whereas writeJson bypasses escaping.
TEST(TemplateLanguageTest, EscapesPrintedValuesOnly) {
  ExpectAll({
      {"less-than", R"({{ "<" }})", "&lt;"},
      {"all escaped characters", R"({{ "\"'&<>" }})", "&#34;&#39;&amp;&lt;&gt;"},
      {"NUL becomes the replacement character", R"({{ "a\x00b" }})", "a\xEF\xBF\xBD" "b"},
      {"raw writes unescaped", R"({{ "<b>" | raw }})", "<b>"},
      {"unsafe writes unescaped", R"({{ unsafe("<b>") }})", "<b>"},
      {"safeHtml escapes once", R"({{ safeHtml("<b>") }})", "&lt;b&gt;"},
      {"html escapes once", R"({{ html("a&b") }})", "a&amp;b"},
      {"writeJson is not escaped", R"({{ writeJson(map("k", "<")) }})", R"({"k":"<"})"},
      {"json text is escaped", R"({{ json("a") }})", "&#34;a&#34;"},
      {"safeJs", R"({{ safeJs("a'b") }})", "a\\'b"},
  });
}

// The and/or row fixes a rule that differs from C++: (true || false) && false is false, while a
// tighter && would give true. Grouping from the left shows in 10 - 4 - 3, which is 3 and not 9.
// The last row calls an unknown function on the right-hand side, so it passes only if that side is
// never evaluated.
TEST(TemplateLanguageTest, OperatorPrecedence) {
  ExpectAll({
      {"product before sum", "{{ 1 + 2 * 3 }}", "7"},
      {"parentheses", "{{ (1 + 2) * 3 }}", "9"},
      {"left to right", "{{ 10 - 4 - 3 }} {{ 12 / 3 / 2 }}", "3 2"},
      {"remainder", "{{ 7 % 4 }}", "3"},
      {"sum before comparison", "{{ 1 + 1 < 3 }}", "true"},
      {"comparison before equality", "{{ 1 < 2 == 2 < 3 }}", "true"},
      {"equality before logic", "{{ 1 == 1 && 2 != 2 }}", "false"},
      {"and/or one level left to right", "{{ true || false && false }}", "false"},
      {"word forms", "{{ true and not false }} {{ false or true }}", "true true"},
      {"logic before conditional", "{{ 1 == 1 || false ? \"y\" : \"n\" }}", "y"},
      {"conditional groups right", "{{ false ? 1 : true ? 2 : 3 }}", "2"},
      {"prefix binds tightest", "{{ -2 * 3 }} {{ !true == false }}", "-6 true"},
      {"text join", R"({{ "a" + "b" + 1 }})", "ab1"},
      {"short-circuit skips errors", "{{ false && missing() }} {{ true || missing() }}", "false true"},
  });
}

// Slices leave out their end position, so l[1:3] holds elements 1 and 2, and an omitted bound
// means the start or the end. Text is addressed by bytes, and a single index yields a number:
// "A"[0] is 65. A missing map field prints as nothing and is no error.
TEST(TemplateLanguageTest, FieldsIndexesSlicesAndCalls) {
  VarMap vars = {
      {"m", Value(Map{{"name", Value("zorv")}, {"inner", Value(Map{{"n", Value(1.0)}})}})},
      {"l", Value(List{Value("a"), Value("b"), Value("c")})},
  };
  ExpectAll({
      {"field", "{{ m.name }}", "zorv"},
      {"nested field", "{{ m.inner.n }}", "1"},
      {"missing field is nil", "[{{ m.none }}]", "[]"},
      {"map index", R"({{ m["name"] }})", "zorv"},
      {"list index", "{{ l[1] }}", "b"},
      {"list slice", "{{ l[1:3] }} {{ l[:1] }} {{ l[2:] }}", "[b c] [a] [c]"},
      {"text slice counts bytes", R"({{ "hello"[1:3] }})", "el"},
      {"text index is the byte", R"({{ "A"[0] }})", "65"},
      {"call result indexed", "{{ split(\"a,b\", \",\")[1] }}", "b"},
      {"context", "{{ . }}", ""},
  }, vars);
  // The context is the third argument and the variables stay empty, so .name has to be read from
  // the dot.
  EXPECT_EQ(Output("{{ .name }} {{ . }}", {}, Value(Map{{"name", Value("ctx")}})), "ctx map[name:ctx]");
}

// A piped value goes in front of the written arguments unless an underscore marks another place,
// as string_repeat needs, which takes its count first. string_substring counts characters, unlike
// the slice syntax: positions 1 to 3 of "héllo" give "él", where bytes 1 to 3 would give only "é".
TEST(TemplateLanguageTest, Pipes) {
  ExpectAll({
      {"value becomes first argument", R"({{ "abc" | string_to_upper }})", "ABC"},
      {"with argument list", R"({{ "a-b" | replace("-", "+") }})", "a+b"},
      {"underscore takes the value's place", R"({{ "héllo" | string_substring(1, 3, _) }})", "él"},
      {"chained stages", R"({{ "  Ab " | trimSpace | lower | string_repeat(2, _) }})", "abab"},
      {"pipe inside parentheses", R"({{ ("x" | upper) + "y" }})", "Xy"},
  });
  // Even without parentheses the stage is called with the piped value as an argument, and
  // rand_bool refuses it.
  EXPECT_EQ(Output(R"({{ 1 | rand_bool }})"), "ERROR: unexpected number of arguments in a call to rand_bool");
}

// := makes a new variable in the current scope, while = changes the nearest existing one. Hence
// the inner x := 5 prints 5 and the outer x still prints 1, giving "51", whereas x = 5 inside the
// block is still seen after it.
TEST(TemplateLanguageTest, VariablesAndScopes) {
  ExpectAll({
      {"declare and use", "{{ x := 2 }}{{ x * 3 }}", "6"},
      {"assign", "{{ x := 1 }}{{ x = x + 1 }}{{ x }}", "2"},
      {"inner scope ends with its block", "{{ x := 1 }}{{ if true }}{{ x := 5 }}{{ x }}{{ end }}{{ x }}", "51"},
      {"assignment reaches the outer variable", "{{ x := 1 }}{{ if true }}{{ x = 5 }}{{ end }}{{ x }}", "5"},
      {"declared shadows given variables", "{{ v := \"mine\" }}{{ v }}", "mine"},
      {"given variable", "{{ v }}", "given"},
      {"given function variable called", "{{ count() }}", "3"},
  }, {{"v", Value("given")}, {"count", Value(Function([](std::span<const Value>) -> base::Result<Value> {
                                          return Value(int64_t{3});
                                        }))}});
  // Assigning never declares. The message names the template with a leading slash and then the
  // line, here /test:1.
  EXPECT_THAT(Output("{{ y = 1 }}"), ::testing::HasSubstr("template: /test:1: variable y is assigned before"));
}

// Conditions take values of other kinds than boolean: 0 and the empty text count as false. In a
// chain the first true branch is the one that runs, and else is reached when none was true.
TEST(TemplateLanguageTest, IfElse) {
  ExpectAll({
      {"if true", "{{ if 1 }}yes{{ end }}", "yes"},
      {"if false", "{{ if 0 }}yes{{ end }}", ""},
      {"else", "{{ if \"\" }}a{{ else }}b{{ end }}", "b"},
      {"else if chain", "{{ x := 2 }}{{ if x == 1 }}one{{ else if x == 2 }}two{{ else }}many{{ end }}", "two"},
      {"else if falls through", "{{ if false }}a{{ else if false }}b{{ else }}c{{ end }}", "c"},
  });
}

// With one name the loop binds the position or key and not the element, which stays available as
// the dot. The upper end is left out: 3 gives 0, 1, 2 and ints(2, 5) gives 2, 3, 4. The else part
// runs when there was no step at all, which includes ranging over nil and 0. Maps are walked in
// key order, though y was inserted before x.
TEST(TemplateLanguageTest, RangeForms) {
  VarMap vars = {
      {"l", Value(List{Value("a"), Value("b")})},
      {"m", Value(Map{{"y", Value(2.0)}, {"x", Value(1.0)}})},
      {"empty", Value(List{})},
  };
  ExpectAll({
      {"no name: dot is the element", "{{ range l }}{{ . }}{{ end }}", "ab"},
      {"one name: position and dot", "{{ range i := l }}{{ i }}={{ . }};{{ end }}", "0=a;1=b;"},
      {"two names", "{{ range i, v := l }}{{ i }}{{ v }}{{ end }}", "0a1b"},
      {"map keys in order", "{{ range k, v := m }}{{ k }}{{ v }}{{ end }}", "x1y2"},
      {"map one name is the key", "{{ range k := m }}{{ k }}:{{ . }} {{ end }}", "x:1 y:2 "},
      {"integer range", "{{ range i := 3 }}{{ i }}{{ end }}", "012"},
      {"slice_index", "{{ range slice_index(3) }}{{ . }}{{ end }}", "012"},
      {"ints", "{{ range ints(2, 5) }}{{ . }}{{ end }}", "234"},
      {"else on empty list", "{{ range empty }}x{{ else }}none{{ end }}", "none"},
      {"else on nil", "{{ range nil }}x{{ else }}none{{ end }}", "none"},
      {"else on zero", "{{ range 0 }}x{{ else }}none{{ end }}", "none"},
      {"else skipped when not empty", "{{ range l }}x{{ else }}none{{ end }}", "xx"},
      {"dot restored after range", "{{ range l }}{{ end }}[{{ . }}]", "[]"},
  }, vars);
  // Text can be indexed and sliced, but ranging over it is an error.
  EXPECT_THAT(Output("{{ range \"abc\" }}{{ end }}"), ::testing::HasSubstr("cannot range over a text"));
}

// A failing body leaves no trace in the output: "partial" was written before missing() failed and
// is dropped. The name after catch receives the error, which prints as its bare message. Without a
// catch part the error vanishes and execution goes on after end.
TEST(TemplateLanguageTest, TryCatch) {
  ExpectAll({
      {"no error", "{{ try }}ok{{ catch }}bad{{ end }}", "ok"},
      {"error discards the body's output", "{{ try }}partial{{ missing() }}{{ catch }}caught{{ end }}", "caught"},
      {"error bound to the name", "{{ try }}{{ rand_arg() }}{{ catch e }}[{{ e }}]{{ end }}",
       "[rand_arg requires at least one argument]"},
      {"try without catch swallows", "a{{ try }}{{ missing() }}{{ end }}b", "ab"},
  });
}

// A block runs where it is defined, using its defaults; a parameter without one prints as nothing,
// hence "<>" after the yielded "<1>". Yielding ahead of the definition works too. A block cannot
// read its caller's variables, so x fails inside it and the catch part writes "hidden". return
// ends the whole execution and not just the loop or block, but keeps what was written: "01" lacks
// the final x.
TEST(TemplateLanguageTest, BlocksYieldAndReturn) {
  ExpectAll({
      {"block writes in place with defaults", "{{ block greet(name=\"you\") }}hi {{ name }}{{ end }}", "hi you"},
      {"yield with positional argument",
       "{{ block greet(name=\"you\") }}hi {{ name }};{{ end }}{{ yield greet(\"Ann\") }}", "hi you;hi Ann;"},
      {"yield with named argument", "{{ block p(a, b) }}{{ a }}{{ b }}{{ end }}|{{ yield p(b=2, a=1) }}", "|12"},
      {"yield before the block's definition", "{{ yield later(1) }}{{ block later(n) }}<{{ n }}>{{ end }}",
       "<1><>"},
      {"block does not see the caller's variables",
       "{{ x := 1 }}{{ block b() }}{{ try }}{{ x }}{{ catch }}hidden{{ end }}{{ end }}", "hidden"},
      {"return ends the execution", "a{{ return }}b", "a"},
      {"return writes its value", "a{{ if true }}{{ return \"z\" }}{{ end }}b", "az"},
      {"return inside range", "{{ range i := 5 }}{{ i }}{{ if i == 1 }}{{ return }}{{ end }}{{ end }}x", "01"},
  });
}

// A minus trims only when a space separates it from the expression: {{- 1 }} trims, while {{-1}}
// prints minus one. Trimming removes spaces, tabs and line breaks up to the nearest other text. A
// comment closes at the first end mark, so what follows an inner one is plain text again.
TEST(TemplateLanguageTest, TrimMarkersAndComments) {
  ExpectAll({
      {"both sides trimmed", "a\n  {{- 1 -}}  \nb", "a1b"},
      {"trim alone on its line removes the line breaks", "line1\n{{- \"x\" -}}\nline2", "line1xline2"},
      {"left trim only", "a \t\r\n{{- 1 }} b", "a1 b"},
      {"right trim only", "a {{ 1 -}}\n\n b", "a 1b"},
      {"minus without space is an operator", "{{ 3 -1 }} {{-1}}", "2 -1"},
      {"comment produces nothing", "a{* note *}b", "ab"},
      {"comment spans lines", "a{* one\ntwo *}b", "ab"},
      {"comments do not nest", "a{* {* *}b *}", "ab *}"},
      {"statement writes nothing", "a{{ x := 1 }}b", "ab"},
  });
}

// len counts bytes, so "héllo" has 6. repeat takes the text first, the reverse of string_repeat.
// replace changes every match unless a count is given: a count of 2 turns "aaa" into "bba". split
// keeps empty parts, seen as the double space in "[a b  c]". Number literals are floating, which
// json shows as 1.0. isset answers false for an unknown name where reading it would fail.
TEST(TemplateLanguageTest, BuiltinFunctions) {
  ExpectAll({
      {"lower upper", R"({{ lower("ÄB") }}{{ upper("äb") }})", "äbÄB"},
      {"prefix and suffix", R"({{ hasPrefix("abc", "ab") }} {{ hasSuffix("abc", "b") }})", "true false"},
      {"repeat", R"({{ repeat("ab", 3) }})", "ababab"},
      {"replace with count", R"({{ replace("aaa", "a", "b", 2) }} {{ replace("aaa", "a", "b") }})", "bba bbb"},
      {"split", R"({{ split("a,b,,c", ",") }})", "[a b  c]"},
      {"trimSpace", R"({{ trimSpace("  x \n") }})", "x"},
      {"url", R"({{ url("a b&c") }})", "a+b%26c"},
      {"len", R"({{ len("héllo") }} {{ len(slice(1, 2)) }} {{ len(map("a", 1)) }})", "6 2 1"},
      {"array is slice", "{{ array(1, \"x\") }}", "[1 x]"},
      {"json", R"({{ json(slice(1, "a", nil, true)) | raw }})", R"([1.0,"a",null,true])"},
      {"isset", "{{ isset(given) }} {{ isset(missing) }} {{ isset(nil) }}", "true false false"},
      {"includeIfExists finds nothing", "[{{ includeIfExists(\"x\") }}]", "[]"},
      {"dump lists given variables", "{{ dump() }}", "variable given\n"},
  }, {{"given", Value("yes")}});
  // Unlike includeIfExists, which writes nothing for a template it cannot find, exec fails. The
  // message has to name both the template and the function.
  EXPECT_THAT(Output(R"({{ exec("other") }})"), ::testing::HasSubstr("template \"other\" not found"));
  EXPECT_THAT(Output(R"({{ exec("other") }})"), ::testing::HasSubstr("exec"));
}

}  // namespace
}  // namespace zorv::tmpl
