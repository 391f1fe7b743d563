/*
 * Marks and recognizes validation errors by their kind alone, so any base::Error of kind
 * kInvalidArgument counts as one, wherever it was made.
 */
#include "errutil/validation_error.h"

namespace zorv::errutil {

base::Error ValidationError(const base::Error& err) {
  // Already the right kind: returned unchanged.
  if (err.Is(base::ErrorKind::kInvalidArgument)) return err;
  return base::Error(err.message(), base::ErrorKind::kInvalidArgument);
}

base::Error NewValidationErrorString(std::string text) {
  return base::Error(std::move(text), base::ErrorKind::kInvalidArgument);
}

bool IsValidationError(const base::Error& err) { return err.Is(base::ErrorKind::kInvalidArgument); }

}  // namespace zorv::errutil
