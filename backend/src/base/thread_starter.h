// How code that starts threads is handed the means to start them: the
// process's Env (platform::StartsThreadsWith) or, where none is given, a
// plain std::thread. A start can fail (a process at its thread limit); the
// caller then hears why, instead of an exception.
#pragma once

#include <functional>
#include <thread>
#include <utility>

#include "base/error.h"

namespace zorv::base {

// Starts one thread running fn, or says why it cannot.
using ThreadStarter = std::function<Result<std::thread>(std::function<void()>)>;

// A std::thread, or the system's reason when it cannot start one.
Result<std::thread> StartStdThread(std::function<void()> fn);

// Joins the thread it holds (if any) when it goes, as std::jthread does for
// threads it starts itself.
class JoiningThread {
 public:
  JoiningThread() = default;
  explicit JoiningThread(std::thread thread) : thread_(std::move(thread)) {}
  ~JoiningThread() {
    if (thread_.joinable()) thread_.join();
  }
  JoiningThread(JoiningThread&&) = default;
  JoiningThread& operator=(JoiningThread&& other) {
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    return *this;
  }

 private:
  std::thread thread_;
};

}  // namespace zorv::base
