// Files of a collection are written under a temporary name and renamed.
#include "testingclient/file_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

int EntriesIn(const std::string& dir) {
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  return entries;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(FileWrite, ReplacingWritesTheModeAndLeavesNoTemporaryFile) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("a.yaml");
  ASSERT_TRUE(WriteFileReplacing(path, "first", 0640).ok());
  ASSERT_TRUE(WriteFileReplacing(path, "second", 0600).ok());
  EXPECT_EQ(ReadFileText(path), "second");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(EntriesIn(dir.path()), 1);
}

TEST(FileWrite, NewFileNeverReplaces) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("kept.yaml");
  WriteFileText(path, "mine");
  auto status = WriteNewFile(path, "theirs", 0644);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), base::ErrorKind::kFailedPrecondition);
  EXPECT_EQ(ReadFileText(path), "mine");
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  // A dangling link is a name that is taken too.
  fs::create_symlink(dir.Join("nowhere"), dir.Join("link.yaml"));
  EXPECT_FALSE(WriteNewFile(dir.Join("link.yaml"), "x", 0644).ok());
  EXPECT_FALSE(fs::exists(dir.Join("nowhere")));
}

TEST(FileWrite, FailedWriteLeavesNothingUnderTheName) {
  testsupport::TempDir dir;
  // The folder does not exist: the temporary file cannot be made.
  EXPECT_FALSE(WriteFileReplacing(dir.Join("missing/a.yaml"), "x", 0644).ok());
  // The final name is a folder: the rename fails and the temporary goes.
  fs::create_directories(dir.Join("taken"));
  EXPECT_FALSE(WriteFileReplacing(dir.Join("taken"), "x", 0644).ok());
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  EXPECT_TRUE(fs::is_directory(dir.Join("taken")));
}

}  // namespace
}  // namespace zorv::testingclient
