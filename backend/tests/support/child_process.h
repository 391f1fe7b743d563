// Starting and ending child processes in tests: an argument vector (never a
// shell), an explicit environment, standard output and error into files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorv::testsupport {

// The current environment with the given variables set (an empty value
// removes the variable).
std::vector<std::string> BuildEnvironment(const std::vector<std::pair<std::string, std::string>>& changes);

// A child that runs as the limited user (support/thread_limit.h).
struct LimitedChild {
  // The limit on its user's processes and threads (RLIMIT_NPROC) it starts
  // with: 0 lets it start none. Without one it is unlimited until
  // LimitThreadsOf sets one.
  std::optional<uint64_t> thread_limit;
};

// Starts program with args (without the program name) in a process group of
// its own; stdout and stderr go to the files (truncated). The child is killed
// when the thread that started it ends (so a crashed test leaves nothing
// running): start children from the test's own thread. With a listening_fd
// the child inherits that socket by socket activation (as fd 3, with
// LISTEN_FDS=1 and LISTEN_PID set to its own pid). Returns the pid or -1; a
// limited child that cannot take its user or limit ends with code 126.
pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& stdout_path,
                   const std::string& stderr_path, int listening_fd = -1,
                   const std::optional<LimitedChild>& limited = std::nullopt);

// The exit code once the process has ended within the timeout (128 + signal
// when a signal ended it); nullopt while it still runs.
std::optional<int> WaitProcess(pid_t pid, std::chrono::milliseconds timeout);

// SIGKILL and wait: the process gets no chance to say goodbye.
int KillProcess(pid_t pid);

// SIGTERM, wait up to grace, then SIGKILL and wait. Returns the exit code.
int TerminateProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(10));

}  // namespace zorv::testsupport
