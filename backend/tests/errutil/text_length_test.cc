/*
 * Checks that the length limit counts characters, and that a refusal names the field and the limit
 * and is marked as a validation error.
 */
#include "errutil/text_length.h"

#include <gtest/gtest.h>

#include <string>

#include "errutil/validation_error.h"

namespace zorv::errutil {
namespace {

TEST(CheckTextLengthTest, CountsCharactersNotBytes) {
  // Fifty of these take 100 bytes, so a byte count would refuse text that is exactly at the limit.
  std::string fifty_wide;
  for (int i = 0; i < 50; ++i) fifty_wide += "\xC3\xBC";  // ü, two bytes each
  struct Case {
    std::string name;
    std::string text;
    bool fits;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"at the limit", std::string(50, 'x'), true},
      {"one over", std::string(51, 'x'), false},
      {"fifty two-byte characters", fifty_wide, true},
      {"fifty-one two-byte characters", fifty_wide + "\xC3\xBC", false},
      {"fifty megabytes", std::string(50u << 20, 'x'), false},
  };
  for (const Case& c : cases) {
    const base::Status err = CheckTextLength("name", c.text, kMaxNameLength);
    EXPECT_EQ(err.ok(), c.fits) << c.name;
    // Text that fits has no error to look at.
    if (err.ok()) continue;
    EXPECT_EQ(err.error().message(), "name must be at most 50 characters") << c.name;
    EXPECT_TRUE(IsValidationError(err.error())) << c.name;
  }
}

}  // namespace
}  // namespace zorv::errutil
