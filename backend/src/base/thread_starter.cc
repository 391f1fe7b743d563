#include "base/thread_starter.h"

#include <system_error>
#include <utility>

namespace zorv::base {

Result<std::thread> StartStdThread(std::function<void()> fn) {
  try {
    return std::thread(std::move(fn));
  } catch (const std::system_error& e) {
    return Error(e.what());
  }
}

}  // namespace zorv::base
