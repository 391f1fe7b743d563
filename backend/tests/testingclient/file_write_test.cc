// Files of a collection are written under a temporary name and renamed; the
// temporary name is written down while the file exists.
#include "testingclient/file_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/checked_temp_files.h"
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

// Every case also checks that each temporary file was written down before
// it was made and struck off once it was gone.
class FileWrite : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_THAT(temp_files_.Violations(), ::testing::IsEmpty());
    EXPECT_THAT(temp_files_.WrittenDown(), ::testing::IsEmpty());
  }

  testsupport::CheckedTempFiles temp_files_;
};

TEST_F(FileWrite, ReplacingWritesTheModeAndLeavesNoTemporaryFile) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("a.yaml");
  ASSERT_TRUE(WriteFileReplacing(path, "first", 0640, temp_files_).ok());
  ASSERT_TRUE(WriteFileReplacing(path, "second", 0600, temp_files_).ok());
  EXPECT_EQ(ReadFileText(path), "second");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  EXPECT_EQ(temp_files_.notes(), 2u);
}

TEST_F(FileWrite, NewFileNeverReplaces) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("kept.yaml");
  WriteFileText(path, "mine");
  auto status = WriteNewFile(path, "theirs", 0644, temp_files_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), base::ErrorKind::kFailedPrecondition);
  EXPECT_EQ(ReadFileText(path), "mine");
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  // A dangling link is a name that is taken too.
  fs::create_symlink(dir.Join("nowhere"), dir.Join("link.yaml"));
  EXPECT_FALSE(WriteNewFile(dir.Join("link.yaml"), "x", 0644, temp_files_).ok());
  EXPECT_FALSE(fs::exists(dir.Join("nowhere")));
}

TEST_F(FileWrite, FailedWriteLeavesNothingUnderTheName) {
  testsupport::TempDir dir;
  // The folder does not exist: the temporary file cannot be made.
  EXPECT_FALSE(WriteFileReplacing(dir.Join("missing/a.yaml"), "x", 0644, temp_files_).ok());
  // The final name is a folder: the rename fails and the temporary goes.
  fs::create_directories(dir.Join("taken"));
  EXPECT_FALSE(WriteFileReplacing(dir.Join("taken"), "x", 0644, temp_files_).ok());
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  EXPECT_TRUE(fs::is_directory(dir.Join("taken")));
}

TEST_F(FileWrite, NothingIsMadeWhenTheTemporaryNameCannotBeWrittenDown) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("a.yaml");
  WriteFileText(path, "old");
  temp_files_.FailNotes();
  EXPECT_FALSE(WriteFileReplacing(path, "new", 0644, temp_files_).ok());
  EXPECT_FALSE(WriteNewFile(dir.Join("b.yaml"), "new", 0644, temp_files_).ok());
  EXPECT_EQ(ReadFileText(path), "old");
  EXPECT_EQ(EntriesIn(dir.path()), 1);
}

}  // namespace
}  // namespace zorv::testingclient
