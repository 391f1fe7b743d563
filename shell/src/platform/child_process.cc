/*
 * Starts a child program in its own process group with piped output, and ends, watches and reaps
 * it. Spawn returns only after exec has succeeded or its error has come back over a status pipe.
 * Kill, Terminate and Wait share a mutex and the reaped_ result, so no signal is sent once the pid
 * may belong to another process. HasExited and WaitForExit only look, leaving the child for Wait
 * to collect.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

namespace zorv::shell_platform {

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

std::string Option(const std::optional<int>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const char* program, char* const* argv, char* const* envp, int out,
                            int err, int error_pipe, pid_t parent) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the shell died before prctl took effect
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  // The dup2 copies lack close-on-exec, so they survive exec while the original pipe ends close.
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  // The signal mask and ignored signals pass through exec, so both are reset for the new program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  execve(program, argv, envp);
  int error = errno;
  (void)!write(error_pipe, &error, sizeof error);
  _exit(127);
}

}  // namespace

std::string DebugString(const Termination& t) {
  return "Termination { code: " + Option(t.code) + ", signal: " + Option(t.signal) + " }";
}

base::Result<std::unique_ptr<ChildProcess>> ChildProcess::Spawn(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& env) {
  // Built before the fork, because allocating memory in the child is not async-signal-safe. The
  // pointers borrow from the parameters, which outlive the exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int out[2], err[2], status[2];
  if (pipe2(out, O_CLOEXEC) != 0) return base::Error(ErrnoText(errno));
  if (pipe2(err, O_CLOEXEC) != 0) {
    int error = errno;
    close(out[0]), close(out[1]);
    return base::Error(ErrnoText(error));
  }
  if (pipe2(status, O_CLOEXEC) != 0) {
    int error = errno;
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    return base::Error(ErrnoText(error));
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) ExecChild(program.c_str(), argv.data(), envp.data(), out[1], err[1], status[1], parent);
  // Saved before the close calls can overwrite errno.
  int fork_error = errno;
  // While the parent held these write ends, its reads would never see end of file.
  close(out[1]), close(err[1]), close(status[1]);
  if (pid < 0) {
    close(out[0]), close(err[0]), close(status[0]);
    return base::Error(ErrnoText(fork_error));
  }
  // Also set from here so a kill right after Spawn reaches the group.
  setpgid(pid, pid);
  int exec_error = 0;
  ssize_t n;
  // A successful exec closes the last write end, so read returns 0. A failed one sends its errno
  // first: for a missing program n is sizeof(int) and exec_error is ENOENT.
  do {
    n = read(status[0], &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  close(status[0]);
  if (n == sizeof exec_error) {
    // Collects the failed child so that it does not stay a zombie.
    waitpid(pid, nullptr, 0);
    close(out[0]), close(err[0]);
    return base::Error(ErrnoText(exec_error) + " (" + program + ")");
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out[0], err[0]));
}

ChildProcess::~ChildProcess() {
  // Only the pipe ends are released; ending and reaping the child is left to Kill and Wait.
  close(stdout_fd_);
  close(stderr_fd_);
}

base::Status ChildProcess::Kill() {
  std::lock_guard lock(mutex_);
  if (kill_sent_ || reaped_) return base::Ok();
  kill_sent_ = true;
  // A negative pid addresses the whole group; if that fails, the child alone is signalled.
  if (kill(-pid_, SIGKILL) != 0 && kill(pid_, SIGKILL) != 0) {
    return base::Error(ErrnoText(errno));
  }
  return base::Ok();
}

base::Status ChildProcess::Terminate() {
  std::lock_guard lock(mutex_);
  if (terminate_sent_ || kill_sent_ || reaped_) return base::Ok();
  terminate_sent_ = true;
  if (kill(-pid_, SIGTERM) != 0 && kill(pid_, SIGTERM) != 0) {
    return base::Error(ErrnoText(errno));
  }
  return base::Ok();
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (HasExited()) return true;
  // A descriptor of the process becomes readable when it ends.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    int n;
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Recomputed after each interruption, so signals do not extend the wait; a passed deadline
      // becomes 0, a plain check.
      n = poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    } while (n < 0 && errno == EINTR);
    close(pidfd);
    return n > 0 || HasExited();
  }
  // Kernels without process descriptors: look every few milliseconds.
  while (!HasExited()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool ChildProcess::kill_sent() const {
  std::lock_guard lock(mutex_);
  return kill_sent_;
}

bool ChildProcess::HasExited() const {
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return true;
  }
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped. With WNOHANG the call also succeeds while the child runs,
  // and si_pid then stays 0.
  if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == pid_;
}

Termination ChildProcess::Wait() {
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return *reaped_;
  }
  // Wait without reaping first, so Kill() never signals a recycled pid.
  siginfo_t info{};
  // Blocks without the mutex, so Kill and Terminate can still get through.
  while (waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  if (reaped_) return *reaped_;
  int status = 0;
  Termination termination;
  // Reaping and setting reaped_ happen under one lock. Exit status 3 gives code 3 and no signal;
  // death by SIGKILL gives signal 9 and no code.
  if (waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status)) termination.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) termination.signal = WTERMSIG(status);
  }
  reaped_ = termination;
  return termination;
}

}  // namespace zorv::shell_platform
