#include "errutil/text_length.h"

#include <string>

#include "errutil/validation_error.h"

namespace zorv::errutil {
namespace {

// Code points of UTF-8 text: every byte that does not continue a sequence.
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

base::Status CheckTextLength(std::string_view field, std::string_view text, size_t max) {
  // Bytes bound characters from above: most texts need no counting.
  if (text.size() <= max || CharacterCount(text) <= max) return base::Ok();
  return NewValidationErrorf("{} must be at most {} characters", field, max);
}

}  // namespace zorv::errutil
