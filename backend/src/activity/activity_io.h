// Byte sources and sinks that count what passes through them as finished
// progress items of an activity (object transfers count bytes). They pass
// the inner call's result on unchanged and never look at the activity's
// context.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "activity/activity.h"
#include "base/error.h"

namespace zorv::activity {

// The outcome of one read or write: the bytes moved and, possibly, an error.
// Both may be set at once (some bytes moved, then the failure). End of input
// is whatever the inner reader uses for it (for example n == 0 without error,
// or an error of a kind the caller knows).
struct IoResult {
  size_t n = 0;
  base::Status status;
};

// Reads up to `size` bytes into `buffer`.
using ReadFn = std::function<IoResult(char* buffer, size_t size)>;
// Writes `data` (or some of it).
using WriteFn = std::function<IoResult(std::string_view data)>;

class ActivityReader {
 public:
  ActivityReader(std::shared_ptr<Activity> activity, ReadFn read)
      : activity_(std::move(activity)), read_(std::move(read)) {}
  // Reads from the inner reader, then finishes n progress items (also when
  // n is 0 or the read failed).
  IoResult Read(char* buffer, size_t size);

 private:
  std::shared_ptr<Activity> activity_;
  ReadFn read_;
};

class ActivityWriter {
 public:
  ActivityWriter(std::shared_ptr<Activity> activity, WriteFn write)
      : activity_(std::move(activity)), write_(std::move(write)) {}
  // Writes to the inner writer, then finishes n progress items (also when
  // n is 0 or the write failed).
  IoResult Write(std::string_view data);

 private:
  std::shared_ptr<Activity> activity_;
  WriteFn write_;
};

inline ActivityReader NewActivityReader(std::shared_ptr<Activity> activity, ReadFn read) {
  return ActivityReader(std::move(activity), std::move(read));
}
inline ActivityWriter NewActivityWriter(std::shared_ptr<Activity> activity, WriteFn write) {
  return ActivityWriter(std::move(activity), std::move(write));
}

}  // namespace zorv::activity
