/*
 * Tests the shell's log: the format of a line, when an existing file is emptied on opening, and
 * delivery to both the file and the page sink. The file tests work in a temporary folder and turn
 * standard output off. They read the file while the log is still open, so a record must have
 * reached it by the time the logging call returns.
 */
#include "log/shell_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorv::shell_log {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ShellLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("zorv-log-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(ShellLogFormatTest, LineHasUtcDateTimeTargetAndLevel) {
  // 2026-03-04 05:06:07 UTC
  auto when = std::chrono::system_clock::from_time_t(1772600767);
  // The time is expected in UTC whatever the time zone of the machine.
  EXPECT_EQ(FormatLine(when, "app", Level::kInfo, "Exit requested"),
            "[2026-03-04][05:06:07][app][INFO] Exit requested");
  EXPECT_EQ(FormatLine(when, "app", Level::kError, "x"), "[2026-03-04][05:06:07][app][ERROR] x");
}

TEST_F(ShellLogTest, FileIsStartedAfreshOnlyWhenOver40000Bytes) {
  struct Case {
    size_t existing;
    bool kept;
  };
  // The values sit on both sides of the limit: exactly 40000 bytes is still kept, one more is not.
  for (const Case& c : {Case{39999, true}, Case{40000, true}, Case{40001, false}}) {
    fs::path path = dir_ / "Zorv.log";
    {
      // The inner block closes the stream, so all bytes are in the file before OpenFile looks at
      // its size.
      std::ofstream out(path, std::ios::trunc);
      out << std::string(c.existing, 'x');
    }
    ShellLog log;
    log.set_stdout_enabled(false);
    ASSERT_TRUE(log.OpenFile(path).ok());
    log.Info("started");
    std::string text = ReadAll(path);
    ASSERT_TRUE(text.ends_with("[app][INFO] started\n")) << text.substr(text.size() - 60);
    if (c.kept) {
      EXPECT_EQ(text.substr(0, c.existing), std::string(c.existing, 'x')) << c.existing;
      EXPECT_GT(text.size(), c.existing);
    } else {
      // The new line contains no 'x' itself, so any that is found would be old content.
      EXPECT_EQ(text.find('x'), std::string::npos) << "the old content is gone";
    }
  }
}

TEST_F(ShellLogTest, EveryRecordReachesFileAndPageSinkInOrder) {
  fs::path path = dir_ / "Zorv.log";
  ShellLog log;
  log.set_stdout_enabled(false);
  ASSERT_TRUE(log.OpenFile(path).ok());
  std::vector<std::pair<std::string, Level>> page;
  log.SetPageSink([&](const std::string& line, Level level) { page.emplace_back(line, level); });
  log.Info("one");
  log.Error("two");
  std::string text = ReadAll(path);
  std::istringstream lines(text);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_TRUE(first.ends_with("[app][INFO] one"));
  EXPECT_TRUE(second.ends_with("[app][ERROR] two"));
  ASSERT_EQ(page.size(), 2u);
  // The sink gets the same full line as the file, prefix included but without the line end that
  // getline removed.
  EXPECT_EQ(page[0].first, first);
  EXPECT_EQ(page[1].second, Level::kError);
}

}  // namespace
}  // namespace zorv::shell_log
