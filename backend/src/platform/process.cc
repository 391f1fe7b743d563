/*
 * Runs a child program to its end and collects its output, under a time limit, an output limit and
 * an optional cancel context. RunProcess checks the options, finds the program, spawns it in its
 * own process group and lets Runner poll the pipes, a pidfd and an eventfd on the calling thread.
 * Runner signals the group before it reaps the leader, and that order must stay. The remaining
 * functions read the environment, the home folder and the search path.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/duration_text.h"
#include "platform/path_text.h"

extern char** environ;

namespace zorv::platform {
namespace {

constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The source gives up its descriptor before Reset runs, so even a self-move closes nothing and
  // keeps the value.
  Fd& operator=(Fd&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

base::Result<Pipe> MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return base::Error(std::string("failed to create pipe: ") + std::strerror(errno));
  }
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes without letting a closed pipe raise SIGPIPE in the backend: the
// signal is blocked on this thread for the write and a pending one consumed.
ssize_t WriteNoSigPipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set;
  sigset_t old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  const ssize_t written = write(fd, data, size);
  // The mask and signal calls that follow may change errno, which callers read to tell EAGAIN from
  // a closed pipe.
  const int saved_errno = errno;
  if (written < 0 && saved_errno == EPIPE) {
    const timespec zero{0, 0};
    // The zero timeout makes this return at once when nothing is pending. It has to run before the
    // old mask is restored, or the pending SIGPIPE would be delivered then.
    while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved_errno;
  return written;
}

// Cancellation wakes the poll loop through an eventfd. The callback may
// still run after the loop ends, so it owns the descriptor with the loop.
struct CancelSignal {
  // Nothing reads the counter, so once fired the descriptor stays readable: a cancel that comes
  // before poll starts still wakes it.
  Fd fd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  void Fire() const {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd.get(), &one, sizeof(one));
  }
};

std::vector<std::string> EnvironmentLines(const Environment& env) {
  std::vector<std::string> lines;
  lines.reserve(env.size());
  for (const auto& [name, value] : env) lines.push_back(name + "=" + value);
  return lines;
}

// The pointers refer into texts, which must outlive them and not change meanwhile. The closing
// null pointer is what exec expects at the end of argv and envp.
std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

base::Result<std::string> ResolveProgram(const ProcessOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return base::Error("exec: no command");
  const std::string& name = options.argv[0];
  // A name with a slash skips the search, as in a shell.
  if (name.find('/') != std::string::npos) return name;
  // The search uses the PATH the child will get, not the backend's own; the default applies only
  // when that environment has no PATH entry at all.
  const auto path_entry = options.env.find("PATH");
  const std::string search_path = path_entry != options.env.end() ? path_entry->second : kDefaultSearchPath;
  const auto found = LookPath(name, search_path);
  if (!found) return base::Error("exec: \"" + name + "\": executable file not found in $PATH");
  return found->string();
}

// Spawn attributes: own process group, empty signal mask, default actions.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr_, &empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    // exec resets caught signals by itself but leaves ignored ones ignored, so a signal the
    // backend ignores would otherwise be ignored in the child too.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP,
                    SIGTTIN, SIGTTOU}) {
      sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Zero makes the child's own pid its group ID, which is why KillGroup can signal -pid.
    posix_spawnattr_setpgroup(&attr_, 0);
    // Without its flag, each attribute set above would have no effect.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The running child and the ends of its pipes held by the backend.
struct Child {
  pid_t pid = -1;
  Fd pidfd;
  // Stays -1 when the options carry no input.
  Fd stdin_fd;
  Fd stdout_fd;
  Fd stderr_fd;
};

base::Result<Child> Spawn(const ProcessOptions& options, const std::string& program) {
  auto out = MakePipe();
  if (!out.ok()) return out.error();
  auto err = MakePipe();
  if (!err.ok()) return err.error();
  // Made only when there is input to send. Present but empty input still gets a pipe, which is
  // closed at the first chance to write.
  std::optional<Pipe> in;
  if (options.stdin_data) {
    auto made = MakePipe();
    if (!made.ok()) return made.error();
    in = std::move(*made);
  }

  // The actions run in the child in the order they are added. The dup2 calls must come before the
  // closing of descriptors from 3 up, which takes the original pipe ends with it; the copies on 0
  // to 2 remain.
  FileActions actions;
  if (in) {
    posix_spawn_file_actions_adddup2(actions.get(), in->read.get(), STDIN_FILENO);
  } else {
    // Without input the child reads end of file at once instead of sharing the backend's standard
    // input.
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), STDERR_FILENO);
  // Descriptors opened elsewhere in the backend without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  const std::string working_dir = options.working_dir.string();
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str());

  // posix_spawn wants pointers to non-const char, hence copies, which live until the call returns.
  std::vector<std::string> argv_texts = options.argv;
  std::vector<char*> argv = CStrings(argv_texts);
  std::vector<std::string> env_texts = EnvironmentLines(options.env);
  std::vector<char*> envp = CStrings(env_texts);
  SpawnAttributes attributes;

  Child child;
  const int rc = posix_spawn(&child.pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  // posix_spawn returns the error number; it need not set errno.
  if (rc != 0) return base::Error("fork/exec " + program + ": " + std::strerror(rc));
  // A failed pidfd_open gives -1, which Fd treats as empty, and Run then falls back to short
  // waits.
  child.pidfd = Fd(static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0)));
  // Only the backend's ends move out. The child's ends close with the local pipes on return; a
  // write end left open here would keep end of file from ever being read.
  child.stdout_fd = std::move(out->read);
  child.stderr_fd = std::move(err->read);
  if (in) child.stdin_fd = std::move(in->write);
  // This touches the backend's ends only: the two ends of a pipe have separate status flags, so
  // the child still sees blocking pipes.
  for (const Fd* fd : {&child.stdout_fd, &child.stderr_fd, &child.stdin_fd}) {
    if (fd->get() >= 0) SetNonBlocking(fd->get());
  }
  return child;
}

// Reads what is there, stopping early once sink holds more than
// stop_after bytes; false at end of file or on an error.
bool Drain(int fd, std::string& sink, size_t stop_after) {
  std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      sink.append(buffer.data(), static_cast<size_t>(n));
      // The chunk just read is kept whole, so sink can pass the bound by up to one buffer.
      // Answering true keeps the pipe open, so Run goes round again and sees the excess.
      if (sink.size() > stop_after) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means empty for now; a read of 0 means every write end is closed.
    return n < 0 && errno == EAGAIN;
  }
}

bool LeaderExited(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child waitable, so its pid stays reserved until Reap. WNOHANG succeeds even
  // when nothing has ended, and the si_pid test tells the two apart.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Kills the child's group while its leader is not yet reaped, so the group
// ID cannot have been handed to another process.
void KillGroup(pid_t pid) { kill(-pid, SIGKILL); }

class Runner {
 public:
  Runner(const ProcessOptions& options, Child& child) : options_(options), child_(child) {}

  ProcessResult Run() {
    const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    auto cancel = std::make_shared<CancelSignal>();
    uint64_t cancel_handle = 0;
    // The callback holds its own reference to the signal, so a late Fire never writes to a closed
    // and reused descriptor number.
    if (options_.ctx) cancel_handle = options_.ctx->OnDone([cancel] { cancel->Fire(); });

    bool leader_exited = false;
    // Output may still sit in the pipes after the leader exits, and a child may close its outputs
    // long before it ends, so all three conditions must be met.
    while (child_.stdout_fd.get() >= 0 || child_.stderr_fd.get() >= 0 || !leader_exited) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        result_.timed_out = true;
        break;
      }
      if (options_.ctx && options_.ctx->Done()) {
        result_.canceled = true;
        break;
      }
      if (OutputExceeded()) {
        result_.output_exceeded = true;
        break;
      }
      // The count is cut to whole milliseconds; with 0.4 ms left it would be 0 and the loop would
      // spin, so one is added.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      // Without a pidfd the leader's end is checked every 50 ms.
      const int timeout_ms = child_.pidfd.get() >= 0 ? static_cast<int>(std::min<int64_t>(wait, 60'000))
                                                     : static_cast<int>(std::min<int64_t>(wait, 50));
      PollOnce(cancel->fd.get(), timeout_ms);
      if (!leader_exited && LeaderExited(child_.pid)) {
        leader_exited = true;
        // What it left running in its group ends with it.
        KillGroup(child_.pid);
        // The pidfd of an exited process stays readable, so keeping it would make every later poll
        // return at once.
        child_.pidfd.Reset();
      }
    }
    // Must come before Reap: it ends a leader that waitpid would otherwise wait for, while the pid
    // still belongs to it.
    if (result_.timed_out || result_.canceled || result_.output_exceeded) KillGroup(child_.pid);
    if (options_.ctx) options_.ctx->RemoveOnDone(cancel_handle);
    child_.stdin_fd.Reset();
    child_.stdout_fd.Reset();
    child_.stderr_fd.Reset();
    Reap();
    return std::move(result_);
  }

 private:
  bool OutputExceeded() const {
    return options_.output_limit != 0 &&
           result_.stdout_data.size() + result_.stderr_data.size() > options_.output_limit;
  }

  // How much one output may hold before the limit is passed, given the other.
  size_t StopAfter(const std::string& other_output) const {
    if (options_.output_limit == 0) return SIZE_MAX;
    // With a limit of 100 and 30 bytes in the other output, this one may hold 70; the 71st passes
    // the limit. The comparison keeps the unsigned subtraction from wrapping.
    return options_.output_limit > other_output.size() ? options_.output_limit - other_output.size() : 0;
  }

  void PollOnce(int cancel_fd, int timeout_ms) {
    std::vector<pollfd> fds;
    const auto add = [&fds](int fd, short events) {
      if (fd >= 0) fds.push_back({fd, events, 0});
    };
    add(child_.stdout_fd.get(), POLLIN);
    add(child_.stderr_fd.get(), POLLIN);
    const bool writing = child_.stdin_fd.get() >= 0;
    add(child_.stdin_fd.get(), POLLOUT);
    add(child_.pidfd.get(), POLLIN);
    add(cancel_fd, POLLIN);
    // On a timeout or an interrupted call, Run's loop checks its limits and computes a new wait.
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
    for (const pollfd& p : fds) {
      // poll reports hang-ups and errors unasked, so a closed output reaches Drain and a closed
      // input reaches WriteInput.
      if (p.revents == 0) continue;
      if (p.fd == child_.stdout_fd.get() &&
          !Drain(p.fd, result_.stdout_data, StopAfter(result_.stderr_data))) {
        child_.stdout_fd.Reset();
      }
      if (p.fd == child_.stderr_fd.get() &&
          !Drain(p.fd, result_.stderr_data, StopAfter(result_.stdout_data))) {
        child_.stderr_fd.Reset();
      }
      if (writing && p.fd == child_.stdin_fd.get()) WriteInput();
    }
  }

  void WriteInput() {
    const std::string& data = *options_.stdin_data;
    while (written_ < data.size()) {
      const ssize_t n = WriteNoSigPipe(child_.stdin_fd.get(), data.data() + written_, data.size() - written_);
      if (n > 0) {
        written_ += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The pipe is full: written_ keeps the place, and the next POLLOUT continues from there.
      if (n < 0 && errno == EAGAIN) return;
      break;  // the child closed its input: the rest is not wanted
    }
    // Closing is what gives the child end of file on its input once all data is sent.
    child_.stdin_fd.Reset();
  }

  void Reap() {
    int status = 0;
    // After a normal end the leader has already exited, and otherwise its group was killed.
    while (waitpid(child_.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      result_.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result_.term_signal = WTERMSIG(status);
    }
  }

  // Both are references, so the caller has to keep the options and the child alive until Run
  // returns.
  const ProcessOptions& options_;
  Child& child_;
  ProcessResult result_;
  size_t written_ = 0;
};

}  // namespace

base::Status ProcessResult::Status() const {
  // The causes set by Run come first: a child killed for its time limit also has a term_signal,
  // and would otherwise be reported as killed by a signal.
  if (timed_out) return base::Error("timed out after " + base::DurationText(time_limit));
  if (canceled) return base::Error("context canceled");
  if (output_exceeded) return base::Error("output exceeded " + std::to_string(output_limit) + " bytes");
  if (term_signal != 0) {
    std::string name = strsignal(term_signal);
    // Signal 9, "Killed", is reported as "signal: killed".
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return base::Error("signal: " + name);
  }
  if (exit_code != 0) return base::Error("exit status " + std::to_string(exit_code));
  return base::Ok();
}

namespace {

// What the child is given travels as C strings: a NUL inside one would
// hand it something else than was asked for.
base::Status CheckNoNulInOptions(const ProcessOptions& options) {
  for (const std::string& arg : options.argv) {
    if (base::Status checked = CheckNoNul("an argument of the program", arg); !checked.ok()) return checked;
  }
  for (const auto& [name, value] : options.env) {
    if (base::Status checked = CheckNoNul("an environment variable", name + value); !checked.ok()) return checked;
  }
  return CheckNoNul(options.working_dir);
}

}  // namespace

base::Result<ProcessResult> RunProcess(const ProcessOptions& options) {
  if (base::Status checked = CheckNoNulInOptions(options); !checked.ok()) return checked.error();
  auto program = ResolveProgram(options);
  if (!program.ok()) return program.error();
  auto child = Spawn(options, *program);
  if (!child.ok()) return child.error();
  ProcessResult result = Runner(options, *child).Run();
  // Copied into the result because Status names them in its messages.
  result.time_limit = options.timeout;
  result.output_limit = options.output_limit;
  return result;
}

std::string TakeEnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  // Copied before unsetenv, which may invalidate the pointer.
  std::string taken = value ? value : "";
  unsetenv(name);
  return taken;
}

const Environment& ProcessEnvironment() {
  // Built once, at the first call, and never freed, so the reference stays valid through shutdown.
  // Later changes to the environment don't show: a variable is missing here only if it was taken
  // before that call.
  static const Environment* const env = [] {
    auto* snapshot = new Environment();
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string line = *entry;
      const size_t equals = line.find('=');
      // Skips entries without "=" or with an empty name.
      if (equals == std::string::npos || equals == 0) continue;
      snapshot->emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return snapshot;
  }();
  return *env;
}

char PathListSeparator() { return ':'; }

std::filesystem::path HomeFolder() {
  const auto& env = ProcessEnvironment();
  const auto home = env.find("HOME");
  if (home != env.end() && !home->second.empty()) return home->second;
  // Holds the strings that entry points to, so pw_dir is turned into a path before the function
  // returns.
  std::array<char, 4096> buffer;
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

std::optional<std::filesystem::path> LookPath(const std::string& name, const std::string& search_path) {
  size_t start = 0;
  for (;;) {
    const size_t end = search_path.find(PathListSeparator(), start);
    std::string folder = search_path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry means the current folder: "/bin::/usr/bin" tries "/bin", "." and "/usr/bin".
    if (folder.empty()) folder = ".";
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    struct stat info {};
    // Folders usually carry execute bits too, so the regular file test is needed beside access.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace zorv::platform
