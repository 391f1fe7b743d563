/*
 * Forwards each call to the wrapped function first, because only its result tells how many
 * progress items to count.
 */
#include "activity/activity_io.h"

namespace zorv::activity {

IoResult ActivityReader::Read(char* buffer, size_t size) {
  IoResult result = read_(buffer, size);
  activity_->FinishProgressItems(result.n);
  return result;
}

IoResult ActivityWriter::Write(std::string_view data) {
  IoResult result = write_(data);
  activity_->FinishProgressItems(result.n);
  return result;
}

}  // namespace zorv::activity
