#pragma once

#include <chrono>
#include <string>

#include "platform/child_process.h"

namespace zorv::shell_platform {

// What one wait on a child's output brought.
struct OutputBatch {
  bool woken = false;      // Wake() was called; nothing else is filled in
  bool timed_out = false;  // nothing happened within the wait
  std::string error;       // a failed wait or read; reading is over
  std::string data[2];     // what standard output [0] and error [1] brought
  bool ended[2] = {false, false};  // the stream reached its end in this wait
};

// Waits on a child's standard output and error, or for a wake-up another
// thread sends. The child must outlive the watcher.
class OutputWatcher {
 public:
  explicit OutputWatcher(const ChildProcess& child);
  ~OutputWatcher();
  OutputWatcher(const OutputWatcher&) = delete;
  OutputWatcher& operator=(const OutputWatcher&) = delete;

  // Streams that ended are not waited on again; false once both ended.
  bool open() const { return fds_[0] >= 0 || fds_[1] >= 0; }
  OutputBatch Wait(std::chrono::milliseconds timeout);
  // From any thread: ends the current or next Wait with `woken`.
  void Wake();

 private:
  int fds_[2];
  int wake_pipe_[2] = {-1, -1};
};

}  // namespace zorv::shell_platform
