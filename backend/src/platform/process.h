// Running a child program: by argument vector (never through a shell unless
// the vector itself names one), with an environment built for that child, in
// a process group of its own, with a time-out that kills the whole group.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zorv::platform {

using Environment = std::map<std::string, std::string>;

struct ProcessOptions {
  // argv[0] is a path, or a bare name looked up in the PATH of `env`.
  std::vector<std::string> argv;
  // The child's whole environment; nothing of the backend's is added.
  Environment env;
  // Empty: the backend's working folder.
  std::filesystem::path working_dir;
  // Written to the child's standard input, which is then closed. Without it
  // the child reads /dev/null.
  std::optional<std::string> stdin_data;
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
  // When not 0: once standard output and error together hold more bytes than
  // this, the child's group is killed and the run ends with output_exceeded.
  size_t output_limit = 0;
  // Ending this context kills the child's group as the time-out does.
  base::ContextPtr ctx;
};

struct ProcessResult {
  int exit_code = -1;    // -1 when a signal ended the child
  int term_signal = 0;   // the signal that ended it, else 0
  bool timed_out = false;
  bool canceled = false;
  bool output_exceeded = false;
  std::chrono::nanoseconds time_limit{0};
  size_t output_limit = 0;
  std::string stdout_data;
  std::string stderr_data;

  bool Success() const { return exit_code == 0 && !timed_out && !canceled && !output_exceeded; }
  // Empty on success; otherwise "exit status 2", "signal: killed",
  // "timed out after 5s", "output exceeded 16777216 bytes" or the context's
  // error.
  base::Status Status() const;
};

// Starts the program and waits for it and everything it left in its group.
// Fails only when it cannot be started (not found, not executable); how it
// ended is in the result.
base::Result<ProcessResult> RunProcess(const ProcessOptions& options);

// The backend's environment as it was when first asked (the backend never
// changes its own environment after start-up).
const Environment& ProcessEnvironment();

// Reads the variable and removes it from the backend's environment, so that
// no child inherits it; empty when it is not set. Call before any thread
// starts and before ProcessEnvironment.
std::string TakeEnvironmentVariable(const char* name);

// ':' on this platform.
char PathListSeparator();

// $HOME, else the password database's entry for this user; empty if neither.
std::filesystem::path HomeFolder();

// Finds a bare program name in a search path list; nullopt when absent.
std::optional<std::filesystem::path> LookPath(const std::string& name, const std::string& search_path);

}  // namespace zorv::platform
