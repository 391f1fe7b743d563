// Starts the built zorv-backend as a child process for integration tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "support/child_process.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"

namespace zorv::testsupport {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// The folders one backend uses: a temporary root holding data/, config/,
// log/ and home/ (the child's HOME). Share it between two processes to test
// restarts or a second backend on the same data folder.
class BackendFolders {
 public:
  BackendFolders();
  const std::string& root() const { return dir_.path(); }
  std::string data_dir() const { return dir_.Join("data"); }
  std::string config_dir() const { return dir_.Join("config"); }
  std::string log_dir() const { return dir_.Join("log"); }
  std::string home_dir() const { return dir_.Join("home"); }
  // Text of log/app.log; "" when absent.
  std::string AppLog() const;

 private:
  TempDir dir_;
};

struct BackendOptions {
  // Shared folders; fresh ones when empty.
  std::shared_ptr<BackendFolders> folders;
  // The socket the backend serves on, handed over at its start (the port
  // argument is its port); when null and port is 0 a fresh one on a port the
  // system chooses. A port other than 0 without a listener is bound by the
  // backend itself.
  std::shared_ptr<LoopbackListener> listener;
  uint16_t port = 0;
  // After the standard ones (--port, --app-data-dir, --app-log-dir,
  // --app-config-dir, --log-mode file), e.g. {"--verbose"}.
  std::vector<std::string> extra_args;
  // Added to (or replacing in) the inherited environment; HOME is the
  // folders' home unless given here. ZORV_API_TOKEN is removed unless given.
  EnvVars env;
  // "file" (default) or "console".
  std::string log_mode = "file";
  // How long to wait for GET /health to answer 200.
  std::chrono::milliseconds start_timeout = std::chrono::seconds(20);
  // When set, the backend runs as the limited user (support/thread_limit.h),
  // who is given the folders.
  std::optional<LimitedChild> limited;
};

class BackendProcess;

// A started backend, or null after a test failure that says why it did not start.
std::unique_ptr<BackendProcess> StartBackendOrFail(BackendOptions options = {});

class BackendProcess {
 public:
  // Starts the binary (BackendBinary()) and waits until GET /health answers
  // 200. Fails (after killing the child) when it exits or does not answer in
  // time; the error text then holds its standard error.
  static base::Result<std::unique_ptr<BackendProcess>> Start(BackendOptions options = {});
  // Kills the process if it still runs.
  ~BackendProcess();
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "127.0.0.1:<port>", the Host header the backend accepts.
  std::string host() const;
  const std::shared_ptr<BackendFolders>& folders() const { return folders_; }

  // Everything the process wrote so far.
  std::string Stdout() const;
  std::string Stderr() const;
  std::string AppLog() const { return folders_->AppLog(); }

  // SIGTERM, then waits (up to 10 s, then SIGKILL); returns the exit code,
  // or 128 + signal when a signal ended it.
  int Stop();
  // The exit code once the process has ended within the timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  // SIGKILL and wait.
  void Kill();
  bool Running();
  // Number of threads of the process (entries of /proc/<pid>/task).
  int ThreadCount() const;
  // Resident memory of the process now and at its peak (VmRSS and VmHWM of
  // /proc/<pid>/status), in bytes; 0 when unknown.
  int64_t ResidentBytes() const;
  int64_t PeakResidentBytes() const;

 private:
  BackendProcess() = default;

  std::shared_ptr<BackendFolders> folders_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::string stdout_path_;
  std::string stderr_path_;
};

struct RunResult {
  int exit_code = -1;  // 128 + signal when a signal ended it
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs the backend binary with exactly these arguments to completion (killed
// after the timeout), with HOME set to home_dir when it is not empty.
RunResult RunBackend(const std::vector<std::string>& args, const EnvVars& env = {},
                     const std::string& home_dir = "",
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The standard arguments BackendProcess passes.
std::vector<std::string> StandardBackendArgs(const BackendFolders& folders, uint16_t port,
                                             const std::string& log_mode = "file");

}  // namespace zorv::testsupport
