/*
 * Feeds output in chunks, as reads from a pipe would deliver it, and checks the decoded lines that
 * come out.
 */
#include "backend/line_splitter.h"

#include <gtest/gtest.h>

namespace zorv::backend {
namespace {

using Lines = std::vector<std::string>;

TEST(LineSplitterTest, SplitsAndDecodes) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Lines want;
  };
  // In the last row C3 and A9 arrive apart but form one character. Decoding each chunk by itself
  // would turn both halves into U+FFFD.
  const Case cases[] = {
      {"plain lines", {"a\nb\n"}, {"a", "b"}},
      {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
      {"split across reads", {"he", "llo\nwor", "ld\n"}, {"hello", "world"}},
      {"last line without line end", {"x\ny"}, {"x", "y"}},
      {"empty lines", {"\n\n"}, {"", ""}},
      {"invalid utf-8 replaced", {"ok\xff\xfe!\n"}, {"ok\xEF\xBF\xBD\xEF\xBF\xBD!"}},
      {"multi-byte split across reads", {"\xC3", "\xA9\n"}, {"\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    LineSplitter splitter;
    Lines got;
    for (const auto& chunk : c.chunks) {
      for (auto& line : splitter.Feed(chunk)) got.push_back(line);
    }
    // Hands out a last line that has no line end, such as "y" in "x\ny".
    for (auto& line : splitter.Finish()) got.push_back(line);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(LineSplitterTest, OverlongLineIsCut) {
  LineSplitter splitter;
  auto lines = splitter.Feed(std::string(LineSplitter::kMaxLineBytes + 10, 'a') + "\n");
  // Nothing is lost by the cut: the 10 bytes over the limit become a line of their own.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), LineSplitter::kMaxLineBytes);
  EXPECT_EQ(lines[1], std::string(10, 'a'));
}

}  // namespace
}  // namespace zorv::backend
