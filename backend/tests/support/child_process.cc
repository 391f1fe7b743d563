/*
 * Spawns child processes, waits for them and ends them. SpawnProcess prepares the argument and
 * environment arrays and opens the files before fork, because the child of a threaded process may
 * only make async-signal-safe calls until execve. Reaping happens in WaitProcess alone, so once it
 * has returned a code, that pid must not be signalled or waited for again.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/thread_limit.h"

extern char** environ;

namespace zorv::testsupport {
namespace {

// Writes the number and a terminating NUL; safe between fork and exec.
void WriteDecimal(pid_t value, char* out) {
  // Digits come out lowest first and are copied back in reverse: 407 is stored as "704" and
  // written as "407". The do loop makes 0 come out as "0".
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
}

}  // namespace

std::vector<std::string> BuildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Whole names are compared, so a change to HOME leaves a variable such as HOMEPAGE alone.
    const std::string name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : changes) changed = changed || change.first == name;
    if (!changed) environment.push_back(std::move(text));
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) environment.push_back(name + "=" + value);
  }
  return environment;
}

pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& stdout_path,
                   const std::string& stderr_path, int listening_fd, const std::optional<LimitedChild>& limited) {
  constexpr int kActivatedFd = 3;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) {
    // Inherited activation variables would contradict the two added below.
    if (listening_fd >= 0 && entry.starts_with("LISTEN_")) continue;
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  // The child writes its pid into the space after "LISTEN_PID=" (no
  // allocation after fork).
  char listen_fds[] = "LISTEN_FDS=1";
  char listen_pid[32] = "LISTEN_PID=";
  if (listening_fd >= 0) {
    envp.push_back(listen_fds);
    envp.push_back(listen_pid);
  }
  envp.push_back(nullptr);

  const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (limited && !(limited->thread_limit ? TryLimitThreads(*limited->thread_limit) : BecomeLimitedUser())) {
      _exit(126);
    }
    // A crashed test must not leave its servers running. (Set after the
    // user changes, which clears it.)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The standard streams are copied before fd 3 is filled, since one of these three files may
    // itself have been opened as number 3. The copies made by dup2 lack the close-on-exec flag and
    // so survive execve.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (listening_fd >= 0) {
      // Calling dup2 with two equal numbers does nothing and would leave a close-on-exec flag set,
      // so here the flag is cleared directly.
      if (listening_fd == kActivatedFd) {
        fcntl(kActivatedFd, F_SETFD, 0);
      } else {
        dup2(listening_fd, kActivatedFd);
      }
      // The pid is known only after fork. It goes into the array that envp already points to.
      WriteDecimal(getpid(), listen_pid + std::strlen("LISTEN_PID="));
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test.
    _exit(127);
  }
  close(out);
  close(err);
  close(in);
  return pid;
}

std::optional<int> WaitProcess(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    // The process is asked before the clock is, so a timeout of 0 still finds one that has already
    // ended.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    // This also covers a pid that is no child or was reaped before; nullopt is kept for a process
    // that still runs.
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int KillProcess(pid_t pid) {
  kill(pid, SIGKILL);
  return WaitProcess(pid, std::chrono::seconds(30)).value_or(-1);
}

int TerminateProcess(pid_t pid, std::chrono::milliseconds grace) {
  kill(pid, SIGTERM);
  if (auto code = WaitProcess(pid, grace)) return *code;
  kill(pid, SIGKILL);
  return WaitProcess(pid, std::chrono::seconds(30)).value_or(-1);
}

}  // namespace zorv::testsupport
