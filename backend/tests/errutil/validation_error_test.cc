/*
 * Checks that the ways of making a validation error keep the text unchanged and mark the error so
 * that IsValidationError finds it.
 */
#include "errutil/validation_error.h"

#include <gtest/gtest.h>

namespace zorv::errutil {
namespace {

TEST(ValidationErrorTest, TextIsTheWrappedTextAndKindIsMarked) {
  const base::Error from_text = NewValidationErrorString("name is required");
  EXPECT_EQ(from_text.message(), "name is required");
  EXPECT_TRUE(IsValidationError(from_text));

  const base::Error formatted = NewValidationErrorf("replicas must be between {} and {}", 1, 5);
  EXPECT_EQ(formatted.message(), "replicas must be between 1 and 5");
  EXPECT_TRUE(IsValidationError(formatted));

  const base::Error marked = ValidationError(base::Error("bad subject"));
  EXPECT_EQ(marked.message(), "bad subject");
  EXPECT_TRUE(IsValidationError(marked));
  // The mark must survive wrapping, so that callers can add context without turning a validation
  // error into a plain one.
  EXPECT_TRUE(IsValidationError(base::Error::Wrap("context", marked)));
  EXPECT_FALSE(IsValidationError(base::Error("plain")));
}

}  // namespace
}  // namespace zorv::errutil
