/*
 * Checks that a close reason keeps within the byte limit, with three dots in place of what was cut
 * and no character split.
 */
#include "websocketutil/close_reason.h"

#include <string>

#include <gtest/gtest.h>

namespace zorv::websocketutil {
namespace {

std::string Repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(FitCloseReasonTest, ATextLongerThanAFrameIsCutAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::string fitted;
  };
  const Case cases[] = {
      {"done", "done"},
      {"", ""},
      {std::string(123, 'x'), std::string(123, 'x')},
      {std::string(124, 'x'), std::string(120, 'x') + "..."},
      // A two-byte character would straddle byte 120: it goes whole.
      {"x" + Repeat("\xc3\xa9", 70), "x" + Repeat("\xc3\xa9", 59) + "..."},
  };
  for (const Case& c : cases) {
    std::string fitted = FitCloseReason(c.text);
    EXPECT_EQ(fitted, c.fitted) << c.text;
    // The last case comes to 1 + 59 * 2 + 3 = 122 bytes, one under the limit, since half a
    // character may not fill it.
    EXPECT_LE(fitted.size(), kMaxCloseReasonBytes);
  }
}

}  // namespace
}  // namespace zorv::websocketutil
