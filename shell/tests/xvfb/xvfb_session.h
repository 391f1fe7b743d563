#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorv::shell_test {

using namespace std::chrono_literals;

// A private Xvfb server on a display number it picks itself, ended with the
// object.
class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  bool ok() const { return pid_ > 0; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs a command (argument vector, no shell) with DISPLAY set; returns its
// standard output, or nothing when it failed.
std::optional<std::string> RunTool(const std::string& display, const std::vector<std::string>& argv);

// The real Zorv started from a folder of its own (a copy of the program with
// a backend of the test's choice beside it) with --automation, so the test can
// evaluate scripts in the page through standard input.
class ZorvProcess {
 public:
  ZorvProcess(const std::string& display, const std::filesystem::path& program,
              const std::filesystem::path& home);
  ~ZorvProcess();

  pid_t pid() const { return pid_; }
  // Output lines so far (log lines and automation results).
  std::vector<std::string> lines();
  bool WaitForLine(const std::string& needle, std::chrono::milliseconds timeout = 30s);
  // Evaluates an async function body in the main window; the JSON result or
  // "ERROR <text>".
  std::string Evaluate(const std::string& body, std::chrono::milliseconds timeout = 30s);
  // Waits until the page's bridge is there.
  bool WaitForBridge(std::chrono::milliseconds timeout = 60s);
  // Exit code once the process ended, else nothing.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = 30s);
  void Terminate();

 private:
  void ReadOutput(int fd);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::optional<int> exit_code_;
};

// Direct children of a process.
std::vector<pid_t> ChildrenOf(pid_t pid);
// NUL-separated /proc/<pid>/cmdline and environ as lists.
std::vector<std::string> ProcList(pid_t pid, const char* file);
bool ProcessAlive(pid_t pid);

// Visible top-level windows whose name matches the pattern (xdotool).
std::vector<std::string> FindWindows(const std::string& display, const std::string& name_pattern);
bool WaitForWindows(const std::string& display, const std::string& name_pattern, size_t count,
                    std::chrono::milliseconds timeout = 30s);
// Focuses the window and types the keys through the XTEST extension.
bool SendKeys(const std::string& display, const std::string& window, const std::string& keys);

}  // namespace zorv::shell_test
