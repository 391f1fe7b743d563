// The YAML reader's scalar rules and refusals, the YAML writer's form, and
// the duration reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "testingclient/yaml_document.h"
#include "testingclient/yaml_writer.h"

namespace zorv::testingclient {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;

// Each text is a one-key mapping; the value under "a" is turned into JSON and compared, so the
// JSON type counts as well as the content.
TEST(YamlReader, CoreSchemaScalars) {
  struct Case {
    const char* text;
    nlohmann::json value;
  };
  // Number forms are resolved by base: 0x1F is 16 + 15 = 31 and 0o17 is 8 + 7 = 15. Quotes or the
  // !!str tag keep a string, so '12' stays "12". Words such as yes, 1_000 and 12abc match no
  // scalar rule and stay strings too.
  const Case cases[] = {
      {"a: 12", 12},        {"a: -3", -3},     {"a: 0x1F", 31},       {"a: 0o17", 15},
      {"a: 1.5", 1.5},      {"a: true", true}, {"a: False", false},   {"a: ~", nullptr},
      {"a: null", nullptr}, {"a:", nullptr},   {"a: '12'", "12"},     {"a: \"true\"", "true"},
      {"a: !!str 5", "5"},  {"a: yes", "yes"}, {"a: 1_000", "1_000"}, {"a: 12abc", "12abc"},
  };
  for (const Case& c : cases) {
    auto node = LoadYaml(c.text);
    ASSERT_TRUE(node.ok()) << c.text;
    EXPECT_EQ(YamlToJson(*node)["a"], c.value) << c.text;
  }
}

TEST(YamlReader, RefusesWhatWouldExhaustOrMislead) {
  struct Case {
    std::string text;
    // An empty string means the text must load; otherwise this must occur somewhere in the error
    // message.
    const char* error;
  };
  std::string deep;
  // Line i is indented by 2 * i spaces, so each key becomes the value of the one above: 70 nested
  // mappings, past the 64 levels allowed.
  for (int i = 0; i < 70; ++i) deep += std::string(i * 2, ' ') + "k:\n";
  // A list of n plain items: n + 1 nodes with the list itself.
  auto block_list = [](size_t n) {
    std::string text = "list:\n";
    for (size_t i = 0; i < n; ++i) text += "- 1\n";
    return text;
  };
  // The closing "1]" adds one more item after the loop, so flow_list(n) holds n + 1 items.
  auto flow_list = [](size_t n) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) text += "1,";
    return text + "1]";
  };
  // That is kMaxYamlNodes - 3 items plus the three nodes around them, exactly the limit. The case
  // built with kMaxYamlNodes - 3 goes over by one.
  const std::string at_node_limit = "x: " + flow_list(kMaxYamlNodes - 4);  // map, key, list, items
  // In the alias case each line repeats the one before ten times, so "d" would expand to 10 * 10 *
  // 10 * 10 = 10000 leaves from a short text. The quoted string of the last case adds 5 characters
  // around kMaxYamlBytes - 4, which makes it one byte too large.
  const Case cases[] = {
      {"a: 1\nb: 2\na: 3\n", "yaml: line 3: mapping key \"a\" already defined"},
      {"outer:\n  x: 1\n  x: 2\n", "already defined"},
      {"a: &x [1, 2]\nb: *x\n", ""},  // a small alias is fine
      {"a: &a [x,x,x,x,x,x,x,x,x,x]\nb: &b [*a,*a,*a,*a,*a,*a,*a,*a,*a,*a]\nc: &c [*b,*b,*b,*b,*b,*b,*b,*b,*b,*b]\n"
       "d: [*c,*c,*c,*c,*c,*c,*c,*c,*c,*c]\n",
       "aliases nested without bound"},
      {deep, "nesting deeper than 64 levels"},
      {std::string(5000, '[') + std::string(5000, ']'), "yaml: line 1: nesting deeper than 64 levels"},
      {std::string(66, '[') + std::string(66, ']'), "yaml: line 1: nesting deeper than 64 levels"},
      {std::string(65, '[') + std::string(65, ']'), ""},  // the root and 64 levels below it
      {"a: [1\n", "yaml: line"},
      // Cost: a few megabytes of text holding millions of nodes, and text
      // beyond the size limit, are refused before any node is built.
      {block_list(2'000'000), "yaml: line 49999: document holds more than 50000 nodes"},
      {flow_list(2'000'000), "yaml: line 1: document holds more than 50000 nodes"},
      {at_node_limit, ""},
      {"x: " + flow_list(kMaxYamlNodes - 3), "yaml: line 1: document holds more than 50000 nodes"},
      {"a: \"" + std::string(kMaxYamlBytes - 4, 'x') + "\"",
       "yaml: document of 20971521 bytes is larger than the limit of 20971520 bytes"},
  };
  for (const Case& c : cases) {
    auto node = LoadYaml(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(node.ok()) << c.text;
      continue;
    }
    // Some texts run to megabytes, so a failure prints just the first 80 characters.
    ASSERT_FALSE(node.ok()) << c.text.substr(0, 80);
    EXPECT_THAT(node.error().message(), HasSubstr(c.error)) << c.text.substr(0, 80);
  }
}

TEST(YamlWriter, BlockStyleFourSpacesQuotingOnlyWhereNeeded) {
  // An inner list made up of pairs that start with a string becomes an object, and other lists
  // become arrays. Key order is kept, which the expected text relies on.
  ordered_json document = {
      {"name", "plain text"},
      {"texts", {"true", "12", "", "null", "a: b", "- x", "line\nbreak", "0x1F", "1.5"}},
      {"empty_map", ordered_json::object()},
      {"empty_list", ordered_json::array()},
      {"numbers", {{"int", 3}, {"float", 2.5}, {"flag", false}}},
      {"items", {{{"key", "a"}, {"value", "b"}}, {{"key", "c"}}}},
  };
  EXPECT_EQ(ToYamlText(document),
            "name: plain text\n"
            "texts:\n"
            "    - \"true\"\n"
            "    - \"12\"\n"
            "    - \"\"\n"
            "    - \"null\"\n"
            "    - \"a: b\"\n"
            "    - \"- x\"\n"
            "    - \"line\\nbreak\"\n"
            "    - \"0x1F\"\n"
            "    - \"1.5\"\n"
            "empty_map: {}\n"
            "empty_list: []\n"
            "numbers:\n"
            "    int: 3\n"
            "    float: 2.5\n"
            "    flag: false\n"
            "items:\n"
            "    - key: a\n"
            "      value: b\n"
            "    - key: c\n");
  // What is written reads back as the same value.
  auto node = LoadYaml(ToYamlText(document));
  ASSERT_TRUE(node.ok());
  // Without the quotes "12" would come back as a number and "null" as null, and this comparison
  // would fail. It also covers key order, since ordered_json compares objects as sequences.
  EXPECT_EQ(YamlToOrderedJson(*node), document);
}

}  // namespace
}  // namespace zorv::testingclient
