/*
 * Turns a scan of the text into a status; the error names the field and leaves the text out.
 */
#include "errutil/control_characters.h"

#include "base/ascii.h"
#include "errutil/validation_error.h"

namespace zorv::errutil {

base::Status CheckNoControlCharacters(std::string_view field, std::string_view text) {
  if (!base::HasControlCharacter(text)) return base::Ok();
  return NewValidationErrorf("{} must not contain control characters", field);
}

}  // namespace zorv::errutil
