/*
 * Runs a program under a private X server and drives it from a test: its output is collected,
 * scripts go in through its standard input, and processes and windows are inspected through /proc
 * and xdotool. A server must be up first, because its display string is passed to the program and
 * to each tool run. One reader thread per started program splits the output into lines and finally
 * records the exit code. The waiting methods sleep on a condition variable over that state, which
 * a mutex guards.
 */
#include "xvfb/xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zorv::shell_test {

namespace fs = std::filesystem;

namespace {

// The result points into the strings of items, so items must stay alive and unchanged until exec.
// The closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

// Names are compared up to the '=', so an override "DISPLAY=:5" drops an inherited "DISPLAY=:0".
// Overrides are appended unfiltered.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // With XDG_CONFIG_HOME and its like gone, programs fall back to the default folders under
    // HOME, so overriding HOME is enough to redirect them.
    bool replaced = name.starts_with("XDG_");
    for (const auto& o : overrides) replaced |= o.substr(0, o.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

}  // namespace

XvfbServer::XvfbServer() {
  // Xvfb picks a free display itself and writes its number to the pipe once
  // it accepts connections. Without -noreset it resets whenever its last
  // client leaves, such as each xdotool a test polls with, and a window that
  // connects during that reset is refused.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    // The pipe was opened close-on-exec; clearing the flag on the write end alone lets Xvfb
    // inherit it under the same number.
    fcntl(ready[1], F_SETFD, 0);
    setpgid(0, 0);
    const std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program.
    _exit(127);
  }
  // With the parent's copy closed, a server that dies early ends the pipe at once instead of
  // running into the poll timeout.
  close(ready[1]);
  std::string number;
  // The 30 s limit applies to each byte, not to the whole number. Reading "5" and a newline gives
  // display ":5".
  pollfd readable{ready[0], POLLIN, 0};
  char c;
  while (pid > 0 && poll(&readable, 1, 30000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (pid > 0 && !number.empty()) {
    pid_ = pid;
    display_ = ":" + number;
  } else if (pid > 0) {
    // An empty number means the server ended or stayed silent. It is killed and reaped here, and
    // pid_ stays -1, so ok() is false.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// Success with no output gives an empty string; a nonzero exit or death by signal gives nothing,
// even if text was printed.
std::optional<std::string> RunTool(const std::string& display, const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  std::vector<std::string> args = argv;
  std::vector<std::string> env = EnvironmentWith({"DISPLAY=" + display});
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 2);
    close(out[0]);
    auto a = Pointers(args);
    auto e = Pointers(env);
    execvpe(a[0], a.data(), e.data());
    _exit(127);
  }
  // While the parent held this end open, the read loop below would never see end of file.
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(out[0]);
  // Reaping comes after reading: a tool that fills the pipe would otherwise block on its write
  // while the parent waits for its exit.
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

ZorvProcess::ZorvProcess(const std::string& display, const fs::path& program, const fs::path& home) {
  // A shell that has already ended makes a later Evaluate's write fail with
  // EPIPE, which the test reports, instead of ending the test program.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> args = {program.string(), "--automation"};
  std::vector<std::string> env =
      EnvironmentWith({"DISPLAY=" + display, "HOME=" + home.string(), "NO_AT_BRIDGE=1"});
  pid_ = fork();
  if (pid_ == 0) {
    // dup2 copies lack the close-on-exec flag, so descriptors 0 to 2 survive while the original
    // pipe ends close. Output and errors share one pipe, so log lines and results arrive in one
    // stream.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    auto a = Pointers(args);
    auto e = Pointers(env);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  stdin_fd_ = in[1];
  // The thread starts after pid_ is set because ReadOutput waits on that pid. It owns the read end
  // and closes it.
  reader_ = std::thread([this, fd = out[0]] { ReadOutput(fd); });
}

// The process has to end first: the reader leaves its loop only at end of file, and destroying a
// joinable thread would abort the test program.
ZorvProcess::~ZorvProcess() {
  Terminate();
  if (reader_.joinable()) reader_.join();
  if (stdin_fd_ >= 0) close(stdin_fd_);
}

// Chunks may split lines anywhere: "ab\ncd" followed by "e\n" yields "ab" and "cde".
void ZorvProcess::ReadOutput(int fd) {
  std::string pending;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    pending.append(buffer, n);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  int status = 0;
  // The exit code is set only after the output has ended, so whoever sees it also sees every
  // complete line. A descendant still holding the pipe open delays it.
  waitpid(pid_, &status, 0);
  std::lock_guard lock(mutex_);
  // Death by signal follows the shell convention: SIGKILL, 9, becomes 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  changed_.notify_all();
}

std::vector<std::string> ZorvProcess::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

// The wait also ends when the process exits, so the lines are searched again under the same lock
// to tell a match from an exit. Lines from before the call count too.
bool ZorvProcess::WaitForLine(const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    for (const auto& line : lines_) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return exit_code_.has_value();
  }) && [&] {
    for (const auto& line : lines_) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }();
}

// Results carry no identifier: the first result or error line from start onwards is taken as the
// answer, so calls must not overlap. "ERROR timeout" is also returned when the process ends
// without answering.
std::string ZorvProcess::Evaluate(const std::string& body, std::chrono::milliseconds timeout) {
  size_t start;
  {
    std::lock_guard lock(mutex_);
    start = lines_.size();
  }
  std::string line = body + "\n";
  if (write(stdin_fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "ERROR write";
  std::unique_lock lock(mutex_);
  std::string result = "ERROR timeout";
  changed_.wait_for(lock, timeout, [&] {
    for (size_t i = start; i < lines_.size(); ++i) {
      if (lines_[i].starts_with("AUTOMATION_RESULT ")) {
        // 18 is the length of the prefix with its space; the error prefix below has 17.
        result = lines_[i].substr(18);
        return true;
      }
      if (lines_[i].starts_with("AUTOMATION_ERROR ")) {
        result = "ERROR " + lines_[i].substr(17);
        return true;
      }
    }
    return exit_code_.has_value();
  });
  return result;
}

bool ZorvProcess::WaitForBridge(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Results are JSON, so the string arrives with its quotes. One attempt may take 10 s, so the
    // call can overrun its timeout by about that much.
    if (Evaluate("return typeof window.zorv", 10s) == "\"object\"") return true;
    {
      std::lock_guard lock(mutex_);
      if (exit_code_) return false;
    }
    std::this_thread::sleep_for(300ms);
  }
  return false;
}

std::optional<int> ZorvProcess::WaitForExit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return exit_code_.has_value(); });
  return exit_code_;
}

void ZorvProcess::Terminate() {
  if (pid_ <= 0) return;
  {
    // The lock is released before WaitForExit, which takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    if (exit_code_) return;
  }
  kill(pid_, SIGTERM);
  if (!WaitForExit(20s)) {
    kill(pid_, SIGKILL);
    WaitForExit(20s);
  }
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // The name in parentheses may itself hold spaces or ')', so parsing starts after the last one:
    // "42 (a) b) S 7" gives state S and parent 7. A process that vanished meanwhile yields no text
    // and is skipped.
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') children.push_back(std::stoi(name));
  }
  return children;
}

// An unreadable file gives an empty list; an empty argument between two NULs stays as an empty
// item.
std::vector<std::string> ProcList(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
  std::vector<std::string> items;
  std::string item;
  while (std::getline(in, item, '\0')) items.push_back(item);
  return items;
}

// A zombie, ended but not yet reaped, counts as not alive.
bool ProcessAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  size_t close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

std::vector<std::string> FindWindows(const std::string& display, const std::string& name_pattern) {
  auto out = RunTool(display, {"xdotool", "search", "--onlyvisible", "--name", name_pattern});
  std::vector<std::string> ids;
  if (!out) return ids;
  std::istringstream lines(*out);
  std::string id;
  while (std::getline(lines, id)) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// The count must match exactly, so 0 waits for the windows to disappear.
bool WaitForWindows(const std::string& display, const std::string& name_pattern, size_t count,
                    std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (FindWindows(display, name_pattern).size() == count) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

bool SendKeys(const std::string& display, const std::string& window, const std::string& keys) {
  // No window manager runs here: give the window the input focus directly
  // (--sync waits until it has it).
  RunTool(display, {"xdotool", "windowfocus", "--sync", window});
  // True means that xdotool exited with 0, not that the window reacted to the keys.
  return RunTool(display, {"xdotool", "key", "--clearmodifiers", keys}).has_value();
}

}  // namespace zorv::shell_test
