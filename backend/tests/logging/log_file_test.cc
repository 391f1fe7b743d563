/*
 * Exercises RotatingFile on a real folder, then ConsoleSink on top of it through a Logger. Each
 * test gets its own TempDir, writes small chunks against a tiny size limit, and reads the results
 * back from disk. The TempDir is declared first in each test, so it is destroyed last and the
 * folder goes only after the objects that write into it. The sink tests also capture stderr, to
 * compare what reaches it with what reaches the file.
 */
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "logging/log_file.h"

namespace zorv::logging {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X's in place with the name it chose, so it needs a mutable buffer
    // and not a temporary path string.
    std::string pattern = (fs::temp_directory_path() / "zorv-log-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts everything except app.log as rotated, so it suits only folders without other files.
// Directory order is unspecified; sorting by name puts the timestamped files oldest first, which
// the pruning test relies on.
std::vector<std::string> RotatedNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name != "app.log") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RotatingFileTest, CreatesFolderAndFileOnFirstWriteWithPrivateMode) {
  TempDir dir;
  fs::path path = dir.path() / "nested" / "logs" / "app.log";
  RotatingFile file(platform::Env::Default(), path, 100, 2);
  // Constructing the object must not touch the disk; both missing folder levels appear with the
  // first write.
  EXPECT_FALSE(fs::exists(path.parent_path()));
  ASSERT_TRUE(file.Write("first\n").ok());
  EXPECT_EQ(ReadAll(path), "first\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RotatingFileTest, RotatesWhenTheNextWriteWouldPassTheLimit) {
  TempDir dir;
  fs::path path = dir.path() / "app.log";
  RotatingFile file(platform::Env::Default(), path, 10, 2);
  ASSERT_TRUE(file.Write("12345").ok());
  ASSERT_TRUE(file.Write("67890").ok());  // exactly the limit: no rotation yet
  EXPECT_TRUE(RotatedNames(dir.path()).empty());
  // The file holds 5 + 5 = 10 bytes, just the limit. An eleventh byte would pass it, so the full
  // file is renamed first and "x" starts a new one.
  ASSERT_TRUE(file.Write("x").ok());
  std::vector<std::string> rotated = RotatedNames(dir.path());
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_TRUE(std::regex_match(rotated[0],
                               std::regex(R"(app-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.log)")))
      << rotated[0];
  EXPECT_EQ(ReadAll(dir.path() / rotated[0]), "1234567890");
  EXPECT_EQ(ReadAll(path), "x");
}

TEST(RotatingFileTest, KeepsOnlyTheNewestTwoRotatedFiles) {
  TempDir dir;
  fs::path path = dir.path() / "app.log";
  RotatingFile file(platform::Env::Default(), path, 4, 2);
  // Each chunk fills the 4-byte limit, so each write after the first rotates. Four files are
  // rotated in all, and with two backups allowed "aaaa" and "bbbb" must be deleted.
  for (std::string chunk : {"aaaa", "bbbb", "cccc", "dddd", "eeee"}) {
    ASSERT_TRUE(file.Write(chunk).ok());
  }
  std::vector<std::string> rotated = RotatedNames(dir.path());
  ASSERT_EQ(rotated.size(), 2u);
  EXPECT_EQ(ReadAll(dir.path() / rotated[0]), "cccc");
  EXPECT_EQ(ReadAll(dir.path() / rotated[1]), "dddd");
  EXPECT_EQ(ReadAll(path), "eeee");
}

TEST(RotatingFileTest, ContinuesAnExistingFileAndCountsItsSize) {
  TempDir dir;
  fs::path path = dir.path() / "app.log";
  // The temporary stream closes at the end of the statement, so all nine bytes are on disk before
  // RotatingFile looks. Then 9 + 2 = 11 passes the limit of 10; counting from zero instead would
  // append "ab" to the old content.
  std::ofstream(path) << "123456789";
  RotatingFile file(platform::Env::Default(), path, 10, 2);
  ASSERT_TRUE(file.Write("ab").ok());
  EXPECT_EQ(RotatedNames(dir.path()).size(), 1u);
  EXPECT_EQ(ReadAll(path), "ab");
}

TEST(RotatingFileTest, LeavesOtherFilesOfTheFolderAlone) {
  TempDir dir;
  std::ofstream(dir.path() / "app-notes.log") << "keep";
  std::ofstream(dir.path() / "other.txt") << "keep";
  RotatingFile file(platform::Env::Default(), dir.path() / "app.log", 1, 1);
  // Four one-byte writes against a limit of 1 rotate three times, so pruning down to one backup
  // really runs. app-notes.log shares the prefix and extension of rotated files and must still not
  // be taken for one.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(file.Write("z").ok());
  EXPECT_TRUE(fs::exists(dir.path() / "app-notes.log"));
  EXPECT_TRUE(fs::exists(dir.path() / "other.txt"));
}

TEST(RotatingFileTest, ReportsAnUnusableFolder) {
  TempDir dir;
  // A regular file stands where the folder should be, so the folder cannot be created and the
  // write has to return an error.
  std::ofstream(dir.path() / "blocker") << "a file, not a folder";
  RotatingFile file(platform::Env::Default(), dir.path() / "blocker" / "app.log", 100, 2);
  EXPECT_FALSE(file.Write("line\n").ok());
}

TEST(ConsoleSinkTest, WritesConsoleLinesToFileAndStderr) {
  TempDir dir;
  auto file = std::make_shared<RotatingFile>(platform::Env::Default(), dir.path() / "app.log", kLogFileMaxBytes,
                                             kLogFileMaxBackups);
  Logger log(std::make_shared<ConsoleSink>(file, /*also_stderr=*/true), Level::kInfo);
  // Capturing has to start before the log call and ends when the text is fetched.
  testing::internal::CaptureStderr();
  log.Info("Starting Zorv server...", {{"port", 8882}});
  std::string err = testing::internal::GetCapturedStderr();
  std::string logged = ReadAll(dir.path() / "app.log");
  EXPECT_EQ(err, logged);
  // The leading \S+ stands for the time, which differs on each run.
  EXPECT_TRUE(std::regex_match(logged, std::regex(R"(\S+ INF Starting Zorv server\.\.\. port=8882\n)")))
      << logged;
}

TEST(ConsoleSinkTest, FileOnlyModeKeepsStderrQuiet) {
  TempDir dir;
  auto file = std::make_shared<RotatingFile>(platform::Env::Default(), dir.path() / "app.log", kLogFileMaxBytes,
                                             kLogFileMaxBackups);
  Logger log(std::make_shared<ConsoleSink>(file, /*also_stderr=*/false), Level::kInfo);
  testing::internal::CaptureStderr();
  log.Info("only in the file");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(ReadAll(dir.path() / "app.log").find("only in the file"), std::string::npos);
}

TEST(ConsoleSinkTest, FailedFileWriteStillReachesStderr) {
  TempDir dir;
  std::ofstream(dir.path() / "blocker") << "a file, not a folder";
  auto file = std::make_shared<RotatingFile>(platform::Env::Default(), dir.path() / "blocker" / "app.log", 100, 2);
  Logger log(std::make_shared<ConsoleSink>(file, /*also_stderr=*/true), Level::kInfo);
  testing::internal::CaptureStderr();
  log.Error("Could not open database");
  // The log call returns no status, so stderr is the only place where the record can still be seen
  // once the file write has failed.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERR Could not open database"),
            std::string::npos);
}

}  // namespace
}  // namespace zorv::logging
