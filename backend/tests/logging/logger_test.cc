/*
 * Covers what Logger does to a record before a sink sees it: filtering by level, cutting long text
 * and adding bound fields. CaptureSink keeps the records in memory for these checks, while the
 * tests of Fatal, the default JSON logger and the standard line look at stderr instead. The tests
 * keep their own shared pointer to the CaptureSink, so they can inspect it after logging.
 */
#include <gtest/gtest.h>

#include <regex>

#include "logging/logger.h"

namespace zorv::logging {
namespace {

class CaptureSink : public Sink {
 public:
  void Write(const Record& record) override { records.push_back(record); }
  std::vector<Record> records;
};

TEST(LoggerTest, DropsRecordsBelowItsLevel) {
  auto sink = std::make_shared<CaptureSink>();
  Logger info(sink, Level::kInfo);
  info.Debug("hidden");
  info.Info("shown");
  info.Error("also shown");
  // Both loggers share one sink, and the level belongs to the logger. The debug record therefore
  // arrives third, after the two that the first logger let through.
  Logger debug(sink, Level::kDebug);
  debug.Debug("now shown");
  ASSERT_EQ(sink->records.size(), 3u);
  EXPECT_EQ(sink->records[0].message, "shown");
  EXPECT_EQ(sink->records[1].level, Level::kError);
  EXPECT_EQ(sink->records[2].message, "now shown");
  // A default-constructed Logger has nothing enabled, not even the highest level.
  EXPECT_FALSE(Logger().Enabled(Level::kFatal));
}

TEST(LoggerTest, CutsLongMessagesAndStringValues) {
  auto sink = std::make_shared<CaptureSink>();
  Logger log(sink, Level::kInfo);
  // 50 << 20 is 52428800, the original size in bytes that the cut note must report.
  const std::string huge(50u << 20, 'n');
  // "ü" is two bytes; the cut must not split it.
  const std::string wide = std::string(kMaxLoggedTextBytes - 1, 'a') + "\xC3\xBC" + "tail";
  // Text of exactly the limit stays whole and gets no note.
  const std::string fitting(kMaxLoggedTextBytes, 'f');
  log.Info(huge, {{"name", huge}, {"wide", wide}, {"fits", fitting}, {"count", 7}});
  ASSERT_EQ(sink->records.size(), 1u);
  const Record& record = sink->records[0];
  const std::string cut_huge = std::string(kMaxLoggedTextBytes, 'n') + "... (cut, 52428800 bytes)";
  EXPECT_EQ(record.message, cut_huge);
  // In "wide" the limit falls between the two bytes of "ü", so the cut moves back one byte and
  // keeps only the letters before it. The number 7 passes through unchanged.
  EXPECT_EQ(record.fields,
            (Fields{{"name", cut_huge},
                    {"wide", std::string(kMaxLoggedTextBytes - 1, 'a') + "... (cut, " +
                                 std::to_string(wide.size()) + " bytes)"},
                    {"fits", fitting},
                    {"count", 7}}));
}

TEST(LoggerTest, WithAddsFieldsToCopiesOnly) {
  auto sink = std::make_shared<CaptureSink>();
  Logger base(sink, Level::kInfo);
  // With returns a new logger and leaves base as it was. The bound field comes before the fields
  // of the call itself.
  Logger derived = base.With("component", "datastore");
  derived.Info("opening db", {{"dbDir", "/tmp/db"}});
  base.Info("plain");
  ASSERT_EQ(sink->records.size(), 2u);
  EXPECT_EQ(sink->records[0].fields,
            (Fields{{"component", "datastore"}, {"dbDir", "/tmp/db"}}));
  EXPECT_TRUE(sink->records[1].fields.empty());
}

TEST(LoggerTest, ErrFieldCarriesTheWholeErrorText) {
  base::Error error = base::Error::Wrap("failed to open", base::Error("timeout"));
  EXPECT_EQ(Err(error), (Field{"error", "failed to open: timeout"}));
}

// A death test runs its statement in a child process, whose memory the parent cannot read, so this
// sink writes to stderr, where the parent can match the text.
class EchoSink : public Sink {
 public:
  void Write(const Record& record) override {
    WriteToStderr(std::string(LevelAbbreviation(record.level)) + ":" + record.message + "\n");
  }
};

TEST(LoggerDeathTest, FatalWritesTheRecordAndExitsWithOne) {
  // The threshold kError still lets the fatal record through, and the record must be written
  // before the process exits.
  Logger log(std::make_shared<EchoSink>(), Level::kError);
  EXPECT_EXIT(log.Fatal("Cannot start server"), testing::ExitedWithCode(1),
              "FTL:Cannot start server");
}

TEST(DefaultLoggerTest, WritesJsonLinesAtDebugToStderr) {
  testing::internal::CaptureStderr();
  NewStderrJsonLogger().With("socket", "health").Debug("closed", {{"code", 1000}});
  std::string out = testing::internal::GetCapturedStderr();
  // No zone is fixed here, so the time pattern accepts both a trailing Z and a numeric offset.
  std::regex want(
      R"(\{"level":"debug","socket":"health","code":1000,"time":"[0-9T:.+Z-]+","message":"closed"\}\n)");
  EXPECT_TRUE(std::regex_match(out, want)) << out;
}

TEST(StandardLineTest, DateTimePrefix) {
  testing::internal::CaptureStderr();
  WriteStandardLine("Console logging ENABLED (logMode != 'file')");
  std::string out = testing::internal::GetCapturedStderr();
  std::regex want(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Console logging ENABLED \(logMode != 'file'\)\n)");
  EXPECT_TRUE(std::regex_match(out, want)) << out;
}

}  // namespace
}  // namespace zorv::logging
