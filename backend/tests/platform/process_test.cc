/*
 * Runs real programs through RunProcess and checks what comes back: output, exit status, and how a
 * child ends on a time-out, too much output or a cancelled context. A failed result means that the
 * program could not be started; a program that ran and ended badly gives a good result whose
 * Status() holds the reason. Several tests look for processes that the child left behind, through
 * a pid file written by the shell script and polled with Eventually, because a killed process does
 * not vanish at once. The tests rely on a Unix system with a shell and /proc.
 */
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_dir.h"

namespace zorv::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::Eventually;

// Runs a script in a shell that sees just the given variables. PATH is among them by default so
// that the script finds its tools, and the ten seconds keep a hanging child from blocking the test
// run.
ProcessOptions Shell(std::string script, Environment env = {{"PATH", "/usr/bin:/bin"}}) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", std::move(script)};
  options.env = std::move(env);
  options.timeout = std::chrono::seconds(10);
  return options;
}

// A process that has ended but waits to be reaped (a zombie: its parent was
// killed too, and whoever inherits it reaps it when it gets round to it) is
// not alive.
bool ProcessAlive(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process can be signalled.
  if (kill(pid, 0) != 0) return false;
  const std::string stat = testsupport::ReadFileText("/proc/" + std::to_string(pid) + "/stat");
  // "<pid> (<name>) <state> ...": the state follows the last ')'.
  const size_t name_end = stat.rfind(')');
  // In "7 (a) Z 1" the last ')' is at 4 and the state at 6, hence the + 2. The last one is taken
  // because a name may hold ')' itself. If the text has no ')' or ends too early, the process
  // counts as alive and the caller's next poll asks again.
  return name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'Z';
}

TEST(RunProcessTest, CapturesOutputAndExitStatus) {
  auto result = RunProcess(Shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->stdout_data, "out");
  EXPECT_EQ(result->stderr_data, "err");
  EXPECT_EQ(result->exit_code, 3);
  ASSERT_FALSE(result->Status().ok());
  // Exit status 3 is not a failure of RunProcess itself, so the error shows up here and not in
  // result.
  EXPECT_EQ(result->Status().error().message(), "exit status 3");
}

TEST(RunProcessTest, ArgumentsWithBlanksStayWhole) {
  ProcessOptions options;
  // No shell is involved, so "$HOME" and ";" are plain text. The printf program turns the
  // backslash and n into a line end itself and uses its format again for each argument, which
  // gives three lines.
  options.argv = {"/usr/bin/printf", "[%s]\\n", "two words", "$HOME", ";echo injected"};
  auto result = RunProcess(options);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->stdout_data, "[two words]\n[$HOME]\n[;echo injected]\n");
  EXPECT_TRUE(result->Success());
}

TEST(RunProcessTest, EnvironmentIsExactlyTheGivenOne) {
  ASSERT_EQ(setenv("ZORV_TEST_LEAK", "from-parent", 1), 0);
  ProcessOptions options;
  options.argv = {"/usr/bin/env"};
  options.env = {{"ONLY", "this one"}};
  auto result = RunProcess(options);
  // Comes before the ASSERT, which may return, so the variable never stays behind for other tests.
  unsetenv("ZORV_TEST_LEAK");
  ASSERT_TRUE(result.ok()) << result.error().message();
  // The full output is compared, so one inherited variable would already fail the test.
  EXPECT_EQ(result->stdout_data, "ONLY=this one\n");
}

TEST(RunProcessTest, BareNameIsLookedUpInTheChildsPath) {
  testsupport::TempDir dir;
  const std::string tool = dir.Join("zorv-probe-tool");
  testsupport::WriteFileText(tool, "#!/bin/sh\necho found \"$1\"\n");
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);

  ProcessOptions options;
  options.argv = {"zorv-probe-tool", "it"};
  // The search has to pass over a folder that does not exist and go on to the next one. The tool's
  // folder is named only here, in the child's PATH and not in that of the test.
  options.env = {{"PATH", "/nonexistent:" + dir.path()}};
  auto result = RunProcess(options);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->stdout_data, "found it\n");

  options.env = {{"PATH", "/usr/bin:/bin"}};
  // The same program with a PATH that lacks its folder: the run fails before anything starts, and
  // the message names the program.
  auto missing = RunProcess(options);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "exec: \"zorv-probe-tool\": executable file not found in $PATH");
}

TEST(RunProcessTest, StdinDataAndWorkingFolder) {
  testsupport::TempDir dir;
  ProcessOptions options = Shell("pwd; tr a-z A-Z");
  // More than a pipe normally holds, in both directions at once. If the input were written to the
  // end before the output is read, tr would block on its full output and both sides would wait for
  // each other.
  options.stdin_data = std::string(200000, 'x') + "end";
  options.working_dir = dir.path();
  auto result = RunProcess(options);
  ASSERT_TRUE(result.ok()) << result.error().message();
  const std::string expected = dir.path() + "\n" + std::string(200000, 'X') + "END";
  EXPECT_EQ(result->stdout_data.size(), expected.size());
  // Compared with == inside EXPECT_TRUE, so that a failure does not print two texts of 200000
  // characters.
  EXPECT_TRUE(result->stdout_data == expected);
}

TEST(RunProcessTest, ChildThatIgnoresItsInputDoesNotHurtTheBackend) {
  ProcessOptions options = Shell("exec 0<&-; echo done");
  // The child closes its input unread, while 1 MiB does not fit in a normal pipe, so the write
  // meets a pipe without a reader. Left to its default action, the SIGPIPE from that would end the
  // calling process.
  options.stdin_data = std::string(1 << 20, 'x');
  auto result = RunProcess(options);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->stdout_data, "done\n");
}

TEST(RunProcessTest, TimeOutKillsTheWholeGroup) {
  testsupport::TempDir dir;
  const std::string pid_file = dir.Join("grandchild.pid");
  // The grandchild keeps the output pipe open and would outlive its parent.
  ProcessOptions options = Shell("sleep 30 & echo $! > '" + pid_file + "'; wait");
  // Far shorter than the 30 seconds of the sleep, yet long enough for the shell to write the pid
  // file that is read below.
  options.timeout = milliseconds(500);
  auto result = RunProcess(options);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_TRUE(result->timed_out);
  // The signal of the shell itself, the direct child; the grandchild is checked on its own below.
  EXPECT_EQ(result->term_signal, SIGKILL);
  ASSERT_FALSE(result->Status().ok());
  EXPECT_EQ(result->Status().error().message(), "timed out after 500ms");

  const pid_t grandchild = std::stoi(testsupport::ReadFileText(pid_file));
  // Killed with its group.
  EXPECT_TRUE(Eventually(testsupport::kEventuallyBound, "the grandchild to end",
                         [&] { return !ProcessAlive(grandchild); }));
}

TEST(RunProcessTest, LeftoversInTheGroupEndWithTheChild) {
  testsupport::TempDir dir;
  const std::string pid_file = dir.Join("leftover.pid");
  // The leftover has its outputs sent to /dev/null, so it does not hold the pipes open and the
  // shell ends at once with success. Ending the leftover therefore cannot depend on a time-out or
  // on an open pipe.
  ProcessOptions options = Shell("sleep 30 >/dev/null 2>&1 & echo $! > '" + pid_file + "'; echo bye");
  auto result = RunProcess(options);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_TRUE(result->Success());
  EXPECT_EQ(result->stdout_data, "bye\n");
  const pid_t leftover = std::stoi(testsupport::ReadFileText(pid_file));
  EXPECT_TRUE(Eventually(testsupport::kEventuallyBound, "the leftover to end", [&] { return !ProcessAlive(leftover); }));
}

TEST(RunProcessTest, RunawayOutputIsCutAtTheLimitAndTheGroupKilled) {
  // Writes without end to both outputs; the limit ends it long before the
  // time-out.
  ProcessOptions options = Shell("yes err >&2 & yes out");
  // The limit is 1048576 bytes for both outputs together, not for each.
  options.output_limit = 1 << 20;
  options.timeout = std::chrono::seconds(60);
  auto result = RunProcess(options);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_TRUE(result->output_exceeded);
  EXPECT_FALSE(result->timed_out);
  EXPECT_FALSE(result->Success());
  // The limit is noticed once it has been passed, and what was read up to then is kept. With two
  // buffers of 16384 the sum can reach 1081344.
  EXPECT_GT(result->stdout_data.size() + result->stderr_data.size(), size_t{1} << 20);
  // At most one read buffer per output past the limit.
  EXPECT_LE(result->stdout_data.size() + result->stderr_data.size(), (size_t{1} << 20) + 2 * 16384);
  ASSERT_FALSE(result->Status().ok());
  EXPECT_EQ(result->Status().error().message(), "output exceeded 1048576 bytes");
}

TEST(RunProcessTest, CancelledContextKillsTheChild) {
  testsupport::TempDir dir;
  const std::string started_file = dir.Join("started");
  auto ctx = base::Context::WithCancel(base::Context::Background());
  ProcessOptions options = Shell("touch '" + started_file + "'; sleep 30");
  options.ctx = ctx;
  // Cancels once the child runs.
  std::thread canceller([ctx, started_file] {
    EXPECT_TRUE(Eventually(seconds(10), "the child to start", [&] { return std::filesystem::exists(started_file); }));
    // Runs even if the wait above gave up after ten seconds, so the child is still cancelled and
    // does not sleep on to its time-out.
    ctx->Cancel();
  });
  // Blocks until the child has ended, which is why the cancelling has to come from another thread.
  auto result = RunProcess(options);
  // Comes before the ASSERT: an early return would destroy a joinable thread and end the whole
  // program.
  canceller.join();
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_TRUE(result->canceled);
  EXPECT_FALSE(result->Success());
}

TEST(RunProcessTest, ProgramThatCannotStart) {
  ProcessOptions options;
  options.argv = {"/nonexistent/program"};
  auto result = RunProcess(options);
  ASSERT_FALSE(result.ok());
  // The rest of the text is left open; what counts is that the message names the program.
  EXPECT_NE(result.error().message().find("/nonexistent/program"), std::string::npos);
}

TEST(PlatformTest, PathHelpers) {
  EXPECT_EQ(PathListSeparator(), ':');
  EXPECT_FALSE(HomeFolder().empty());
  // The folder that does not exist is skipped and the full path in the next one is returned. A
  // name found nowhere gives no value.
  EXPECT_EQ(LookPath("sh", "/nonexistent:/bin").value_or(""), "/bin/sh");
  EXPECT_FALSE(LookPath("zorv-no-such-tool", "/usr/bin:/bin").has_value());
}

}  // namespace
}  // namespace zorv::platform
