#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace zorv::shell_platform {

struct Termination {
  std::optional<int> code;
  std::optional<int> signal;
};

// `Termination { code: Some(0), signal: None }`
std::string DebugString(const Termination& termination);

// A child started from an argument vector (never through a shell) in a
// process group of its own, with standard input from /dev/null and standard
// output and error on pipes. On Linux it is killed when the shell dies.
class ChildProcess {
 public:
  static base::Result<std::unique_ptr<ChildProcess>> Spawn(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           const std::vector<std::string>& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }

  // Kills the child's process group with SIGKILL. Only the first call sends
  // the signal; later calls and calls after the child was reaped do nothing.
  base::Status Kill();
  bool kill_sent() const;
  // Asks the child's process group to end with SIGTERM, once; nothing after
  // a kill or once the child was reaped.
  base::Status Terminate();

  // Non-blocking: true once the child has ended (it stays unreaped).
  bool HasExited() const;
  // Waits at most `timeout` for the child to end (it stays unreaped); true
  // once it has.
  bool WaitForExit(std::chrono::milliseconds timeout) const;
  // Blocks until the child ends and reaps it; later calls return the same.
  Termination Wait();

 private:
  ChildProcess(pid_t pid, int out, int err) : pid_(pid), stdout_fd_(out), stderr_fd_(err) {}

  const pid_t pid_;
  const int stdout_fd_;
  const int stderr_fd_;
  mutable std::mutex mutex_;
  bool kill_sent_ = false;
  bool terminate_sent_ = false;
  std::optional<Termination> reaped_;
};

}  // namespace zorv::shell_platform
