// The user's transformation command run for real through /bin/sh.
#include "stream/transform.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "stream/transform_stream.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace zorv::stream {
namespace {

// The backend's own API token must never reach a command: set it before the
// process environment is first read.
const bool kTokenSet = [] { return setenv("ZORV_API_TOKEN", "secret-token", 1) == 0; }();

// The pointer is null when New fails, and the failure is then already recorded here without ending
// the test. Callers therefore assert on the pointer before they use it.
std::unique_ptr<Transformer> Make(const std::string& command, std::chrono::milliseconds timeout = {},
                                  const std::string& dir = "") {
  TransformerConfig config;
  config.command = command;
  config.dir = dir;
  config.env_path = "/usr/bin:/bin";
  config.timeout = timeout;
  config.shell = "powershell";  // every choice runs /bin/sh here
  auto made = Transformer::New(platform::Env::Default(), base::Context::Background(), config);
  EXPECT_TRUE(made.ok()) << made.error().message();
  return made.ok() ? std::move(made.value()) : nullptr;
}

// A killed process stays a zombie until its new parent reaps it; that
// counts as ended.
bool ProcessRunning(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the pid can be signalled. A zombie still
  // passes this check, which is why its state is read from /proc next.
  if (kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the command name, which stands in parentheses and may contain a ')'
  // itself, so the last one is searched for. In "42 (sleep) Z 1" it is at index 9, and index 11
  // holds the 'Z'.
  const size_t paren = text.rfind(')');
  // A text without a state letter, as when the process vanished between the two checks, counts as
  // running. A polling caller simply asks again and then gets false from kill.
  return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] != 'Z';
}

TEST(TransformTest, OutputReplacesTheDataAndFailuresKeepIt) {
  // Unless the token really is in this process's environment, the "none" expected by the last case
  // below would prove nothing.
  ASSERT_TRUE(kTokenSet);
  struct Case {
    const char* command;
    const char* data;
    const char* out;
    const char* error;  // "" for none
  };
  // Where an error is expected, out equals data, because a failed command must leave the message
  // as it was. The "cat >/dev/null" case shows the opposite: empty output with exit status 0 is a
  // result and replaces the data. In the last case ${ZORV_API_TOKEN-none} gives "none" only for an
  // unset variable, not for an empty one, so the token has to be absent altogether.
  const Case cases[] = {
      {"tr a-z A-Z", "hello orders", "HELLO ORDERS", ""},
      {"cat >/dev/null", "dropped", "", ""},
      {"printf 'bad' >&2; exit 2", "kept", "kept", "exit status 2: bad"},
      {"no-such-program-here", "kept", "kept", "exit status 127: "},
      {"printf '%s|%s|%s|%s' \"$ZORV_SUBJECT\" \"$ZORV_STREAM\" \"${ZORV_API_TOKEN-none}\" \"$SHELL\"", "",
       "orders.new|ORDERS|none|/bin/sh", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto t = Make(c.command);
    ASSERT_NE(t, nullptr);
    TransformResult result = t->Transform(c.data, {{"ZORV_SUBJECT", "orders.new"}, {"ZORV_STREAM", "ORDERS"}});
    EXPECT_EQ(result.data, c.out);
    if (*c.error == '\0') {
      EXPECT_TRUE(result.error.ok()) << result.error.error().message();
    } else {
      ASSERT_FALSE(result.error.ok());
      // Only the start is compared, since the text after "exit status 127: " is the shell's own
      // wording and differs between shells.
      EXPECT_EQ(result.error.error().message().substr(0, std::string(c.error).size()), c.error);
    }
  }
}

TEST(TransformTest, RunsInTheGivenFolderOrTheHomeFolder) {
  testsupport::TempDir dir;
  auto t = Make("pwd", {}, dir.path());
  ASSERT_NE(t, nullptr);
  // The newline that pwd prints is part of the expected data, so output must come back untrimmed.
  EXPECT_EQ(t->Transform("", {}).data, dir.path() + "\n");
  EXPECT_GE(t->max_workers(), 1u);
}

TEST(TransformTest, HangingCommandIsKilledWithItsChildrenAtTheTimeOut) {
  testsupport::TempDir dir;
  const std::string pid_file = dir.Join("child.pid");
  // The shell notes the pid of its background sleep and then blocks in wait, so both processes are
  // alive when the 300 ms run out. Killing the shell alone would leave the sleep running.
  auto t = Make("sleep 60 & echo $! > '" + pid_file + "'; wait", std::chrono::milliseconds(300));
  ASSERT_NE(t, nullptr);
  TransformResult result = t->Transform("kept", {});
  EXPECT_EQ(result.data, "kept");
  ASSERT_FALSE(result.error.ok());
  EXPECT_EQ(result.error.error().message(), "context deadline exceeded");
  // The conversion stops at the newline that echo wrote after the number.
  const pid_t child = std::stoi(testsupport::ReadFileText(pid_file));
  // The kill is sent before the run returns; it lands at once.
  EXPECT_TRUE(testsupport::Eventually(std::chrono::seconds(2), "the command's child to end",
                                      [&] { return !ProcessRunning(child); }));
}

TEST(TransformTest, EndedContextRunsNothing) {
  testsupport::TempDir dir;
  auto ctx = base::Context::WithCancel(base::Context::Background());
  TransformerConfig config;
  config.command = "touch '" + dir.Join("ran") + "'";
  config.env_path = "/usr/bin:/bin";
  auto t = Transformer::New(platform::Env::Default(), ctx, config);
  ASSERT_TRUE(t.ok()) << t.error().message();
  // The context ends only after New has succeeded, so it is Transform that has to notice it. Had
  // the command been started all the same, touch would have left the file looked for at the end.
  ctx->Cancel();
  TransformResult result = (*t)->Transform("kept", {});
  EXPECT_EQ(result.data, "kept");
  ASSERT_FALSE(result.error.ok());
  EXPECT_EQ(result.error.error().message(), "context canceled");
  EXPECT_FALSE(std::filesystem::exists(dir.Join("ran")));
}

TEST(TransformTest, RunawayOutputIsCapped) {
  // The command never ends by itself, so the output limit must stop it. The 60 seconds are long
  // enough that the limit, 16 * 1024 * 1024 = 16777216 bytes, is expected to be reached before the
  // deadline; otherwise the error text would differ.
  auto t = Make("yes", std::chrono::seconds(60));
  ASSERT_NE(t, nullptr);
  TransformResult result = t->Transform("kept", {});
  EXPECT_EQ(result.data, "kept");
  ASSERT_FALSE(result.error.ok());
  EXPECT_EQ(result.error.error().message(), "output exceeded 16777216 bytes");
}

TEST(TransformTest, WhenMessagesAreTransformed) {
  // The last value decides whether messages shown in a list are transformed too; it has no effect
  // on a single message.
  const connection::MessageTransformationSettings lists_off{"", "tr a-z A-Z", false};
  const connection::MessageTransformationSettings lists_on{"", "tr a-z A-Z", true};
  const connection::MessageTransformationSettings blank{"", "   ", true};
  auto t = Make("tr a-z A-Z");
  ASSERT_NE(t, nullptr);
  struct Case {
    const char* what;
    Transformer* transformer;
    bool in_list;
    const connection::MessageTransformationSettings* settings;
    const char* data;
    bool transformed;
  };
  // All rows start from "abc", so upper case in data means that the command ran. The first two
  // rows differ only in in_list, the second and third only in the setting for lists.
  const Case cases[] = {
      {"single message", t.get(), false, &lists_off, "ABC", true},
      {"list, lists off", t.get(), true, &lists_off, "abc", false},
      {"list, lists on", t.get(), true, &lists_on, "ABC", true},
      {"blank command", t.get(), false, &blank, "abc", false},
      {"no transformer", nullptr, false, &lists_on, "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaving a message alone is not a failure: error must be ok in the rows that skip the command
    // as well.
    TransformedData out = TransformMessageData(c.transformer, c.in_list, *c.settings, "abc", "s", "S");
    EXPECT_EQ(out.data, c.data);
    EXPECT_EQ(out.transformed, c.transformed);
    EXPECT_TRUE(out.error.ok());
  }
}

}  // namespace
}  // namespace zorv::stream
