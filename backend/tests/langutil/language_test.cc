/*
 * Runs DetectLanguage over a table of short texts and compares each answer with json, yaml, xml or
 * plaintext. Near misses sit beside the accepted forms, such as an unclosed tag or a repeated YAML
 * key, and fall back to plaintext.
 */
#include "langutil/language.h"

#include <gtest/gtest.h>

namespace zorv::langutil {
namespace {

TEST(DetectLanguageTest, Table) {
  // Valid JSON is not enough: 42 and a quoted string count as plaintext, while null counts as
  // json.
  const struct {
    // A std::string can carry the row of three bytes that begins with NUL; a plain C string would
    // end there.
    std::string data;
    const char* language;
  } cases[] = {
      {"", "plaintext"},
      {"{}", "json"},
      {"[1, 2]", "json"},
      {"null", "json"},
      {"\r\n\tnull\n", "json"},
      {"\xEF\xBB\xBF[\"after a byte order mark\"]", "json"},
      {" {\"a\": {\"b\": [true]}} ", "json"},
      {"{\"a\": \"\xff\"}", "json"},  // invalid UTF-8 inside a text
      {"42", "plaintext"},
      {"\"quoted\"", "plaintext"},
      {"a: 1", "yaml"},
      {"# only a comment", "yaml"},
      {"\n\n", "yaml"},
      {"- item", "plaintext"},
      {"name: x\nlist:\n  - 1\n  - 2\n", "yaml"},
      {"a: 1\na: 2\n", "plaintext"},  // repeated key
      {"{\"a\": 1", "plaintext"},
      {"<a>x</a>", "xml"},
      {"hello <b/>", "xml"},
      {"<?xml version=\"1.0\"?><!-- note --><root a='1'><c>&lt;&#65;&#x42;</c><![CDATA[<x>]]></root>", "xml"},
      {"<!DOCTYPE note [<!ENTITY e \"x\">]><note/>", "xml"},
      {"<a><b></a></b>", "plaintext"},
      {"<a>", "plaintext"},
      {"</a>", "plaintext"},
      {"1 < 2", "plaintext"},
      {"AT&T <a/>", "plaintext"},
      {"<a x=1/>", "plaintext"},
      {"<a><!-- a -- b --></a>", "plaintext"},
      {"<a/> trailing <unclosed", "xml"},
      {"plain words", "plaintext"},
      {std::string("\x00\x01\x02", 3), "plaintext"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectLanguage(c.data), c.language) << c.data;
}

}  // namespace
}  // namespace zorv::langutil
