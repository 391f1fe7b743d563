#include "errutil/validation_error.h"

namespace zorv::errutil {

base::Error ValidationError(const base::Error& err) {
  if (err.Is(kValidationErrorKind)) return err;
  return base::Error(err.message(), std::string(kValidationErrorKind));
}

base::Error NewValidationErrorString(std::string text) {
  return base::Error(std::move(text), std::string(kValidationErrorKind));
}

bool IsValidationError(const base::Error& err) { return err.Is(kValidationErrorKind); }

}  // namespace zorv::errutil
