// A failed validation of user input: a base::Error of kind kInvalidArgument
// whose text is exactly the wrapped error's text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"

namespace zorv::errutil {

// Marks an existing error as a validation failure with the same text.
base::Error ValidationError(const base::Error& err);

base::Error NewValidationErrorString(std::string text);

template <typename... Args>
base::Error NewValidationErrorf(fmt::format_string<Args...> format, Args&&... args) {
  return NewValidationErrorString(fmt::format(format, std::forward<Args>(args)...));
}

bool IsValidationError(const base::Error& err);

}  // namespace zorv::errutil
