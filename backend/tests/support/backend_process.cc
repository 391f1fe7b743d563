/*
 * Runs the backend binary, either as a server that a test talks to or once to completion. Start
 * settles folders and port, spawns the child and polls /health; the object then owns the pid. A
 * child can be reaped only once, so the first exit code that a wait yields is kept, and Running,
 * WaitExit, Stop and Kill consult it before they wait or signal. Output goes to files, which the
 * accessors and error texts read back.
 */
#include "support/backend_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/thread_limit.h"

namespace zorv::testsupport {
namespace {

bool HasVariable(const EnvVars& env, const std::string& name) {
  for (const auto& entry : env) {
    if (entry.first == name) return true;
  }
  return false;
}

// An empty value makes BuildEnvironment drop the variable, so a token in the test runner's own
// environment does not reach the child. Entries from the caller win even when empty: {"HOME", ""}
// leaves the child without HOME.
EnvVars ChildEnvironmentChanges(const EnvVars& env, const std::string& home_dir) {
  EnvVars changes = env;
  if (!home_dir.empty() && !HasVariable(env, "HOME")) changes.emplace_back("HOME", home_dir);
  if (!HasVariable(env, "ZORV_API_TOKEN")) changes.emplace_back("ZORV_API_TOKEN", "");
  return changes;
}

}  // namespace

BackendFolders::BackendFolders() : dir_("zorv-backend") {
  std::filesystem::create_directories(home_dir());
}

std::string BackendFolders::AppLog() const { return ReadFileText(log_dir() + "/app.log"); }

std::vector<std::string> StandardBackendArgs(const BackendFolders& folders, uint16_t port,
                                             const std::string& log_mode) {
  return {"--port",           std::to_string(port), "--app-data-dir",   folders.data_dir(),
          "--app-log-dir",    folders.log_dir(),    "--app-config-dir", folders.config_dir(),
          "--log-mode",       log_mode};
}

std::unique_ptr<BackendProcess> StartBackendOrFail(BackendOptions options) {
  auto backend = BackendProcess::Start(std::move(options));
  EXPECT_TRUE(backend.ok()) << backend.error().message();
  return backend.ok() ? std::move(*backend) : nullptr;
}

base::Result<std::unique_ptr<BackendProcess>> BackendProcess::Start(BackendOptions options) {
  std::unique_ptr<BackendProcess> process(new BackendProcess());
  process->folders_ = options.folders ? options.folders : std::make_shared<BackendFolders>();
  std::shared_ptr<LoopbackListener> listener = options.listener;
  if (!listener && options.port == 0) {
    auto opened = LoopbackListener::Open();
    if (!opened.ok()) return opened.error();
    listener = std::move(opened.value());
  }
  // A listener's port wins over options.port. Without a listener no socket is handed over, and the
  // backend has to bind options.port itself.
  process->port_ = listener ? listener->port() : options.port;
  const BackendFolders& folders = *process->folders_;
  // Several processes may share the folders: name the output files by port.
  const std::string tag = std::to_string(process->port_) + "-" +
                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // The clock value in the tag keeps a restart on the same port and folders from truncating the
  // output of the earlier run.
  process->stdout_path_ = folders.root() + "/stdout-" + tag + ".txt";
  process->stderr_path_ = folders.root() + "/stderr-" + tag + ".txt";

  if (options.limited) {
    if (base::Status given = GiveToLimitedUser(folders.root()); !given.ok()) return given.error();
  }
  std::vector<std::string> args = StandardBackendArgs(folders, process->port_, options.log_mode);
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  process->pid_ = SpawnProcess(BackendBinary(), args,
                               BuildEnvironment(ChildEnvironmentChanges(options.env, folders.home_dir())),
                               process->stdout_path_, process->stderr_path_,
                               listener ? listener->fd() : -1, options.limited);
  listener.reset();  // the child holds the socket now
  if (process->pid_ < 0) return base::Error("cannot start " + BackendBinary());

  const auto deadline = std::chrono::steady_clock::now() + options.start_timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // A timeout of zero only polls, so a backend that dies during start-up is reported at once
    // instead of after start_timeout. Keeping the code stops the destructor from signalling a pid
    // that has already been reaped.
    if (auto code = WaitProcess(process->pid_, std::chrono::milliseconds(0))) {
      process->exit_code_ = code;
      return base::Error("zorv-backend exited with code " + std::to_string(*code) +
                         " before answering; stderr:\n" + process->Stderr());
    }
    // The deadline is checked only between rounds, so one request of up to 2 seconds can run past
    // it.
    auto health = HttpRequest(process->port_, "GET", "/health", {}, {}, std::chrono::seconds(2));
    if (health.ok() && health->status == 200) return process;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // The child is ended before its standard error is read, so the message holds what it wrote up to
  // the end.
  process->Kill();
  return base::Error("zorv-backend did not answer /health in time; stderr:\n" + process->Stderr());
}

BackendProcess::~BackendProcess() {
  if (Running()) Kill();
}

std::string BackendProcess::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string BackendProcess::Stdout() const { return ReadFileText(stdout_path_); }
std::string BackendProcess::Stderr() const { return ReadFileText(stderr_path_); }

bool BackendProcess::Running() {
  // The check of pid_ also protects the callers that send signals, because kill with pid -1
  // addresses every process the user may signal.
  if (exit_code_ || pid_ < 0) return false;
  if (auto code = WaitProcess(pid_, std::chrono::milliseconds(0))) {
    exit_code_ = code;
    return false;
  }
  return true;
}

int BackendProcess::Stop() {
  // Calling this again, or after the process ended by itself, sends nothing and returns the stored
  // code. The result is -1 when no code is known.
  if (Running()) exit_code_ = TerminateProcess(pid_);
  return exit_code_.value_or(-1);
}

std::optional<int> BackendProcess::WaitExit(std::chrono::milliseconds timeout) {
  // After a timeout exit_code_ stays empty, so the caller may wait again.
  if (!exit_code_ && pid_ >= 0) exit_code_ = WaitProcess(pid_, timeout);
  return exit_code_;
}

void BackendProcess::Kill() {
  if (!Running()) return;
  kill(pid_, SIGKILL);
  exit_code_ = WaitProcess(pid_, std::chrono::seconds(30));
}

int BackendProcess::ThreadCount() const {
  const std::string task_dir = "/proc/" + std::to_string(pid_) + "/task";
  std::error_code ec;
  int count = 0;
  // The error_code forms are used because the process may end during the listing, which must not
  // throw. If the folder cannot be opened the count is 0.
  for (auto it = std::filesystem::directory_iterator(task_dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

namespace {

// A "<name>:   <n> kB" line of /proc/<pid>/status, in bytes.
int64_t StatusKilobytes(pid_t pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow directly, so that a longer field name with the same beginning does not
    // match. For "VmRSS:   2048 kB" atoll skips the blanks, stops after 2048, and the result is
    // 2048 * 1024 = 2097152.
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':') {
      return std::atoll(line.c_str() + name.size() + 1) * 1024;
    }
  }
  return 0;
}

}  // namespace

int64_t BackendProcess::ResidentBytes() const { return StatusKilobytes(pid_, "VmRSS"); }
int64_t BackendProcess::PeakResidentBytes() const { return StatusKilobytes(pid_, "VmHWM"); }

RunResult RunBackend(const std::vector<std::string>& args, const EnvVars& env,
                     const std::string& home_dir, std::chrono::milliseconds timeout) {
  TempDir output("zorv-run");
  RunResult result;
  const pid_t pid = SpawnProcess(BackendBinary(), args,
                                 BuildEnvironment(ChildEnvironmentChanges(env, home_dir)),
                                 output.Join("stdout"), output.Join("stderr"));
  // A failed spawn keeps the defaults: exit code -1, timed_out false and both texts empty.
  if (pid < 0) return result;
  if (auto code = WaitProcess(pid, timeout)) {
    result.exit_code = *code;
  } else {
    result.timed_out = true;
    kill(pid, SIGKILL);
    // The killed child still has to be reaped; its code is then normally 128 + 9 = 137, and
    // timed_out tells this apart from a kill by someone else.
    result.exit_code = WaitProcess(pid, std::chrono::seconds(30)).value_or(-1);
  }
  result.out = ReadFileText(output.Join("stdout"));
  result.err = ReadFileText(output.Join("stderr"));
  return result;
}

}  // namespace zorv::testsupport
