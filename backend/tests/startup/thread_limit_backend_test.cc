// The real backend at the system's limit on threads: it runs as a user
// whose limit binds (support/thread_limit.h), limited from its start.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "support/backend_process.h"
#include "support/thread_limit.h"

namespace zorv::testsupport {
namespace {

constexpr char kCannotLimit[] = "this system does not let the backend's threads be limited";
// What the system says when it refuses a thread for the limit.
constexpr char kLimitReason[] = "Resource temporarily unavailable";
// More than the backend needs to start and serve: the search for the limit
// it starts at ends before.
constexpr uint64_t kLimitsTried = 200;

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The log's fatal record, "" when it has none.
std::string FatalRecord(const std::string& log) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (Mentions(line, " FTL ")) return line;
  }
  return "";
}

TEST(BackendThreadLimitTest, WithoutAnyThreadItEndsWithOneSayingTheNatsClientLibraryCouldNotStart) {
  if (!CanLimitTheBackend()) GTEST_SKIP() << kCannotLimit;
  BackendOptions options;
  options.folders = std::make_shared<BackendFolders>();
  options.limited = LimitedChild{0};
  auto backend = BackendProcess::Start(options);
  ASSERT_FALSE(backend.ok()) << "the backend started without a thread";
  EXPECT_TRUE(Mentions(backend.error().message(), "exited with code 1 before answering")) << backend.error().message();
  EXPECT_TRUE(Mentions(FatalRecord(options.folders->AppLog()),
                       " FTL Failed to start the NATS client error=\"cannot start the NATS client library: " +
                           std::string(kLimitReason) + "\""))
      << options.folders->AppLog();
}

// Every limit below what the backend needs stops its start at some thread:
// the process then ends with 1 and a fatal record that names what could not
// start, never with a crash, a hang or the system's bare reason. The limit
// counts every process and thread of the user, so which start fails at
// which limit may vary; that every one says what it was may not.
TEST(BackendThreadLimitTest, EveryStartCutShortByTheLimitSaysWhatCouldNotStart) {
  if (!CanLimitTheBackend()) GTEST_SKIP() << kCannotLimit;
  const std::regex names_what(std::string("error=\"[^\"]*cannot start (?!a thread:)[^\"]+: ") + kLimitReason + "\"");
  bool started = false;
  for (uint64_t limit = 1; limit < kLimitsTried && !started; ++limit) {
    BackendOptions options;
    options.folders = std::make_shared<BackendFolders>();
    options.limited = LimitedChild{limit};
    auto backend = BackendProcess::Start(options);
    started = backend.ok();
    if (started) break;
    ASSERT_TRUE(Mentions(backend.error().message(), "exited with code 1 before answering"))
        << "limit " << limit << ": " << backend.error().message();
    const std::string fatal = FatalRecord(options.folders->AppLog());
    EXPECT_TRUE(std::regex_search(fatal, names_what)) << "limit " << limit << ": " << fatal;
  }
  EXPECT_TRUE(started) << "the backend did not start with a limit of " << kLimitsTried;
}

}  // namespace
}  // namespace zorv::testsupport
