#include "base/thread_starter.h"

#include <exception>
#include <utility>

namespace zorv::base {

// The constructor throws std::system_error when the system refuses the
// thread and std::bad_alloc when its state cannot be allocated; either is a
// reason for the caller, never the end of the process.
Result<std::thread> StartStdThread(std::function<void()> fn) {
  try {
    return std::thread(std::move(fn));
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("unknown failure");
  }
}

}  // namespace zorv::base
