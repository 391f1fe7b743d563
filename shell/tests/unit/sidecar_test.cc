/*
 * Runs small shell scripts in place of the backend and checks how a Sidecar starts them, relays
 * their output to the log and ends them. Output is relayed on another thread, so the tests wait
 * for a known log line before they check results or send a stop. CapturedLog takes the records
 * through the page sink and is declared before the Sidecar in each test, so that it outlives it.
 * Between them the tests cover normal exit, polite stop, forced kill, destruction without clean-up
 * and failed starts.
 */
#include "backend/sidecar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

// POSIX leaves this declaration to the program; the tests pass it to Start as the environment to
// inherit.
extern char** environ;

namespace zorv::backend {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;

// Collects the log's messages without the date/target/level prefix.
class CapturedLog {
 public:
  CapturedLog() {
    log_.set_stdout_enabled(false);
    // May run on the relay thread while the test reads, so everything it touches is guarded by
    // mutex_.
    log_.SetPageSink([this](const std::string& line, shell_log::Level level) {
      std::lock_guard lock(mutex_);
      // The prefix's brackets touch each other, so the first "] " is its end:
      // "[2026-03-04][05:06:07][app][INFO] Exit requested" leaves "Exit requested". A later "]" in
      // the message does no harm.
      lines_.push_back(line.substr(line.find("] ", 0) + 2));
      // If the same text is logged twice, the later level replaces the earlier one.
      levels_[lines_.back()] = level;
      changed_.notify_all();
    });
  }
  shell_log::ShellLog* log() { return &log_; }
  // Returns a copy, because more lines may arrive while the caller looks through it.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The level a line was logged at; none when it was not logged.
  std::optional<shell_log::Level> LevelOf(const std::string& line) {
    std::lock_guard lock(mutex_);
    auto it = levels_.find(line);
    return it == levels_.end() ? std::nullopt : std::optional(it->second);
  }
  // Also succeeds at once for a line logged before the call, so a fast script cannot be missed.
  // Returns false when the time runs out.
  bool WaitFor(const std::string& needle, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& line : lines_) {
        if (line.find(needle) != std::string::npos) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::map<std::string, shell_log::Level> levels_;
  shell_log::ShellLog log_;  // after what its sink uses: destroyed first
};

class SidecarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorv-sidecar-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes an executable shell script and returns its path. Each call in a test replaces the same
  // file, so only one script exists at a time.
  std::string Script(const std::string& body) {
    fs::path path = dir_ / "zorv-backend";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // anything runs it.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms(0755));
    return path.string();
  }

  ServerSettings Settings() { return {"15001", "/a b/data", "/a b/logs", "/a b/config", "tok"}; }

  fs::path dir_;
};

// Signal 0 only asks whether the process exists. A zombie still counts as alive, so a false result
// for a child means it was reaped too.
bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST_F(SidecarTest, RelaysLinesAndKeepsDrainingAfterInvalidUtf8) {
  CapturedLog log;
  Sidecar sidecar(log.log());
  // The shell's printf turns \377 into the byte FF, which is invalid in UTF-8; the next echo shows
  // that relaying goes on after it.
  std::string program = Script(
      "echo first\n"
      "printf 'bad \\377 bytes\\n'\n"
      "echo after-bad\n"
      "echo oops >&2\n"
      "exit 3\n");
  ASSERT_TRUE(sidecar.Start(program, Settings(), environ).ok());
  // The relay logs this when it is done, so the checks below see the complete output.
  ASSERT_TRUE(log.WaitFor("Sidecar event processing loop finished."));
  auto lines = log.lines();
  EXPECT_THAT(lines, Contains("backend args: --port 15001 --app-data-dir /a b/data --app-log-dir /a b/logs "
                              "--app-config-dir /a b/config --log-mode file"));
  EXPECT_THAT(lines, Contains("[SIDECAR_OUT]: first"));
  EXPECT_THAT(lines, Contains("[SIDECAR_OUT]: bad \xEF\xBF\xBD bytes"));
  EXPECT_THAT(lines, Contains("[SIDECAR_OUT]: after-bad"));
  EXPECT_THAT(lines, Contains("[SIDECAR_ERR]: oops"));
  EXPECT_THAT(lines, Contains("[SIDECAR_TERM]: Termination { code: Some(3), signal: None }"));
  EXPECT_EQ(sidecar.current(), nullptr);

  // The backend ended by itself: the exit clean-up finds nothing, once.
  sidecar.CleanupOnExit();
  sidecar.CleanupOnExit();
  lines = log.lines();
  EXPECT_THAT(lines, Contains("Sidecar process already terminated or was not running."));
  EXPECT_THAT(lines, Contains("Cleanup already performed."));
}

// The backend writes its records as JSON lines on standard error; each is
// relayed at its own level, and debug records only when asked for.
TEST_F(SidecarTest, RelaysBackendRecordsAtTheirOwnLevelAndLeavesDebugOut) {
  const std::string debug = R"({"level":"debug","time":"2026-12-14T10:00:00+01:00","message":"ping sent"})";
  const std::string info = R"({"level":"info","time":"2026-12-14T10:00:01+01:00","message":"Starting traffic stats"})";
  const std::string warn = "2026-12-14T10:00:02+01:00 WRN Error fetching batch, will retry consecutiveErrors=1";
  // Single quotes protect the double quotes of the JSON from the shell, so the records must not
  // contain a single quote.
  const std::string script = "echo '" + debug + "' >&2\necho '" + info + "' >&2\necho '" + warn +
                             "' >&2\necho 'no record at all' >&2\nexit 0\n";
  using shell_log::Level;
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "debug asked for" : "by default");
    CapturedLog log;
    // Has to be set before Start, or early debug lines could be dropped.
    if (asked) log.log()->set_min_level(Level::kDebug);
    Sidecar sidecar(log.log());
    ASSERT_TRUE(sidecar.Start(Script(script), Settings(), environ).ok());
    ASSERT_TRUE(log.WaitFor("Sidecar event processing loop finished."));
    // No level means that the line did not reach the sink at all.
    EXPECT_EQ(log.LevelOf("[SIDECAR_ERR]: " + debug), asked ? std::optional(Level::kDebug) : std::nullopt);
    EXPECT_EQ(log.LevelOf("[SIDECAR_ERR]: " + info), Level::kInfo);
    EXPECT_EQ(log.LevelOf("[SIDECAR_ERR]: " + warn), Level::kWarn);
    // A line that is not a record takes the level of its stream, which is kError for standard
    // error.
    EXPECT_EQ(log.LevelOf("[SIDECAR_ERR]: no record at all"), Level::kError);
  }
}

TEST_F(SidecarTest, ExitCleanupStopsTheBackendAndItsGroupOnce) {
  CapturedLog log;
  Sidecar sidecar(log.log());
  // Makes two processes: a sleep in the background, whose id is printed, and the shell itself,
  // which exec turns into the second sleep.
  std::string program = Script("sleep 300 &\necho child $!\nexec sleep 300\n");
  ASSERT_TRUE(sidecar.Start(program, Settings(), environ).ok());
  ASSERT_TRUE(log.WaitFor("[SIDECAR_OUT]: child "));
  pid_t grandchild = 0;
  for (const auto& line : log.lines()) {
    // 21 is the length of "[SIDECAR_OUT]: child ", so the process id starts there.
    if (line.starts_with("[SIDECAR_OUT]: child ")) grandchild = std::stoi(line.substr(21));
  }
  // This shared pointer keeps the child's id and state readable after the Sidecar has let go of
  // it.
  auto child = sidecar.current();
  ASSERT_NE(child, nullptr);
  // With a group of its own, the backend and its children can be signalled together without
  // hitting the test process.
  EXPECT_EQ(getpgid(child->pid()), child->pid()) << "own process group";

  sidecar.CleanupOnExit();
  sidecar.CleanupOnExit();
  auto lines = log.lines();
  EXPECT_THAT(lines, Contains("Exit requested"));
  EXPECT_THAT(lines, Contains("Performing sidecar cleanup..."));
  EXPECT_THAT(lines, Contains("Attempting to kill sidecar process..."));
  EXPECT_THAT(lines, Contains("Sidecar process ended after the stop signal."));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Attempting to kill sidecar process..."), 1);
  EXPECT_THAT(lines, Contains("Cleanup already performed."));
  sidecar.Join();
  EXPECT_FALSE(Alive(child->pid()));
  // The grandchild is not ours to wait for, so its end is polled for up to 100 times 20 ms, about
  // 2 seconds.
  for (int i = 0; i < 100 && grandchild > 0 && Alive(grandchild); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // reaped by init
  }
  // Fails only if the process still exists and is not a zombie. In /proc the state follows the
  // name in brackets, as in "4711 (sleep) Z", so a dead process that nobody has reaped yet passes.
  EXPECT_FALSE(grandchild > 0 && Alive(grandchild) &&
               fs::exists("/proc/" + std::to_string(grandchild)) &&
               [&] {
                 std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
                 std::string text;
                 std::getline(stat, text);
                 return text.find(") Z") == std::string::npos;
               }())
      << "the backend's own children die with its process group";
}

// The application's ways out ask the backend to stop and give it time, so
// that it ends what it was doing; one that does not stop in time is killed.
TEST_F(SidecarTest, LeavingStopsTheBackendPolitelyAndKillsItAfterTheGracePeriod) {
  // A process ends either with an exit code or by a signal, so each case sets just one of the two.
  struct Case {
    const char* name;
    const char* on_term;  // the backend's answer to SIGTERM
    std::chrono::milliseconds grace;
    bool exit_cleanup;  // else StopAll, as after a quit
    std::optional<int> code;
    std::optional<int> signal;
    const char* logged;
  };
  // The grace periods are far apart on purpose: 60 seconds leaves the trap ample time to finish,
  // while 200 ms keeps the cases that must run into the kill short. Exit code 7 can only come from
  // the trap, so it proves that the script ended by itself.
  const Case cases[] = {
      {"stops", "trap 'echo finishing; exit 7' TERM", std::chrono::seconds(60), true, 7, std::nullopt,
       "Sidecar process ended after the stop signal."},
      {"stops on quit", "trap 'echo finishing; exit 7' TERM", std::chrono::seconds(60), false, 7, std::nullopt,
       "Sidecar process ended after the stop signal."},
      {"ignores the stop", "trap '' TERM", std::chrono::milliseconds(200), true, std::nullopt, SIGKILL,
       "Sidecar process still running after 200 ms; sending the kill signal."},
      {"ignores the stop on quit", "trap '' TERM", std::chrono::milliseconds(200), false, std::nullopt, SIGKILL,
       "Sidecar process still running after 200 ms; sending the kill signal."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    Sidecar sidecar(log.log(), c.grace);
    // A waiting shell runs its trap at once; an ignored SIGTERM stays
    // ignored in the program it then becomes.
    const std::string program =
        Script(std::string(c.on_term) + "\necho ready\nwhile :; do sleep 1 & wait $!; done\n");
    ASSERT_TRUE(sidecar.Start(program, Settings(), environ).ok());
    // "ready" is printed after the trap is set. Stopping earlier could hit a shell that still has
    // the default reaction to SIGTERM.
    ASSERT_TRUE(log.WaitFor("[SIDECAR_OUT]: ready"));
    auto child = sidecar.current();
    ASSERT_NE(child, nullptr);

    if (c.exit_cleanup) {
      sidecar.CleanupOnExit();
    } else {
      sidecar.StopAll();
    }
    const shell_platform::Termination ended = child->Wait();
    EXPECT_EQ(ended.code, c.code);
    EXPECT_EQ(ended.signal, c.signal);
    EXPECT_THAT(log.lines(), Contains(c.logged));
    if (c.code) {
      // Waits instead of looking once, because the relay may deliver this line after the stop has
      // returned.
      EXPECT_TRUE(log.WaitFor("[SIDECAR_OUT]: finishing")) << "the backend had its chance to finish";
      EXPECT_FALSE(child->kill_sent());
    }
  }
}

TEST_F(SidecarTest, EveryChildIsKilledWhenTheOwnerEndsWithoutExitCleanup) {
  CapturedLog log;
  std::shared_ptr<shell_platform::ChildProcess> child;
  {
    // The inner block destroys the Sidecar while child is still held, so the checks after it show
    // what the destructor alone did.
    Sidecar sidecar(log.log());
    ASSERT_TRUE(sidecar.Start(Script("exec sleep 300\n"), Settings(), environ).ok());
    child = sidecar.current();
    ASSERT_NE(child, nullptr);
  }
  EXPECT_TRUE(child->kill_sent());
  EXPECT_FALSE(Alive(child->pid()));
}

TEST_F(SidecarTest, BackendThatCannotStartIsReported) {
  struct Case {
    const char* name;
    // A function, so that the file is created when its case runs.
    std::function<std::string()> program;
  };
  const Case cases[] = {
      {"missing", [&] { return (dir_ / "no-such-backend").string(); }},
      {"not executable",
       [&] {
         fs::path path = dir_ / "not-executable";
         std::ofstream(path) << "#!/bin/sh\n";
         fs::permissions(path, fs::perms(0644));
         return path.string();
       }},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    Sidecar sidecar(log.log());
    auto error = sidecar.Start(c.program(), Settings(), environ);
    ASSERT_FALSE(error.ok()) << c.name;
    bool found = false;
    // Compares only the start of the message, since the reason after it differs between the two
    // cases.
    for (const auto& line : log.lines()) found |= line.starts_with("Failed to spawn sidecar process: ");
    EXPECT_TRUE(found) << c.name;
    EXPECT_EQ(sidecar.current(), nullptr);
  }
}

// The backend started, but the thread that relays its output cannot: the
// start fails with why, and the backend is killed and reaped at once (no
// process, not even a zombie, is left), before the application ends.
TEST_F(SidecarTest, BackendWhoseRelayCannotStartIsEndedAndReported) {
  CapturedLog log;
  pid_t started = 0;
  // Lets the starter below reach the Sidecar it is passed to. It is set after construction, which
  // is early enough because the starter first runs inside Start.
  Sidecar* owner = nullptr;
  // Takes the place of the thread start and refuses it. By then the process is running and
  // current() is set, so its id can be noted for the check at the end.
  Sidecar sidecar(log.log(), Sidecar::kStopGrace, [&](std::function<void()>) -> base::Result<std::thread> {
    started = owner->current()->pid();
    return base::Error("thread start refused: Resource temporarily unavailable");
  });
  owner = &sidecar;
  auto refused = sidecar.Start(Script("exec sleep 300\n"), Settings(), environ);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "cannot start the output relay: thread start refused: Resource temporarily unavailable");
  EXPECT_THAT(log.lines(), Contains("Failed to spawn sidecar process: cannot start the output relay: "
                                    "thread start refused: Resource temporarily unavailable"));
  EXPECT_EQ(sidecar.current(), nullptr);
  ASSERT_GT(started, 0);
  // Cleared first so that ESRCH can only come from the kill call.
  errno = 0;
  EXPECT_EQ(kill(started, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the backend was neither killed nor reaped";
}

TEST_F(SidecarTest, BackendGetsTokenInEnvironmentAndArgumentsVerbatim) {
  CapturedLog log;
  Sidecar sidecar(log.log());
  // The brackets show where each argument begins and ends: a folder split at its blank would
  // appear as arg[/a] and arg[b/data].
  std::string program = Script(
      "for a in \"$@\"; do echo \"arg[$a]\"; done\n"
      "echo \"token[$ZORV_API_TOKEN]\"\n");
  ASSERT_TRUE(sidecar.Start(program, Settings(), environ).ok());
  ASSERT_TRUE(log.WaitFor("Sidecar event processing loop finished."));
  auto lines = log.lines();
  EXPECT_THAT(lines, Contains("[SIDECAR_OUT]: arg[/a b/data]"));
  EXPECT_THAT(lines, Contains("[SIDECAR_OUT]: arg[--log-mode]"));
  EXPECT_THAT(lines, Contains("[SIDECAR_OUT]: token[tok]"));
}

}  // namespace
}  // namespace zorv::backend
