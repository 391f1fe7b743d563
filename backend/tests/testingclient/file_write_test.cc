// Files of a collection are written under a temporary name and renamed; the
// temporary name is written down while the file exists.
#include "testingclient/file_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/ascii.h"
#include "platform/env.h"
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
  ASSERT_TRUE(WriteFileReplacing(path, "first", 0640, temp_files_, platform::Env::Default()).ok());
  ASSERT_TRUE(WriteFileReplacing(path, "second", 0600, temp_files_, platform::Env::Default()).ok());
  EXPECT_EQ(ReadFileText(path), "second");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  EXPECT_EQ(temp_files_.notes(), 2u);
}

TEST_F(FileWrite, NewFileNeverReplaces) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("kept.yaml");
  WriteFileText(path, "mine");
  auto status = WriteNewFile(path, "theirs", 0644, temp_files_, platform::Env::Default());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), base::ErrorKind::kFailedPrecondition);
  EXPECT_EQ(ReadFileText(path), "mine");
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  // A dangling link is a name that is taken too.
  fs::create_symlink(dir.Join("nowhere"), dir.Join("link.yaml"));
  EXPECT_FALSE(WriteNewFile(dir.Join("link.yaml"), "x", 0644, temp_files_, platform::Env::Default()).ok());
  EXPECT_FALSE(fs::exists(dir.Join("nowhere")));
}

TEST_F(FileWrite, FailedWriteLeavesNothingUnderTheName) {
  testsupport::TempDir dir;
  // The folder does not exist: the temporary file cannot be made.
  EXPECT_FALSE(WriteFileReplacing(dir.Join("missing/a.yaml"), "x", 0644, temp_files_, platform::Env::Default()).ok());
  // The final name is a folder: the rename fails and the temporary goes.
  fs::create_directories(dir.Join("taken"));
  EXPECT_FALSE(WriteFileReplacing(dir.Join("taken"), "x", 0644, temp_files_, platform::Env::Default()).ok());
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  EXPECT_TRUE(fs::is_directory(dir.Join("taken")));
}

TEST_F(FileWrite, NothingIsMadeWhenTheTemporaryNameCannotBeWrittenDown) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("a.yaml");
  WriteFileText(path, "old");
  temp_files_.FailNotes();
  EXPECT_FALSE(WriteFileReplacing(path, "new", 0644, temp_files_, platform::Env::Default()).ok());
  EXPECT_FALSE(WriteNewFile(dir.Join("b.yaml"), "new", 0644, temp_files_, platform::Env::Default()).ok());
  EXPECT_EQ(ReadFileText(path), "old");
  EXPECT_EQ(EntriesIn(dir.path()), 1);
}

TEST_F(FileWrite, ReplacingReplacesNothingButARegularFile) {
  testsupport::TempDir dir;
  ASSERT_EQ(mkfifo(dir.Join("pipe.yaml").c_str(), 0600), 0);
  WriteFileText(dir.Join("real.yaml"), "old");
  fs::create_symlink(dir.Join("pipe.yaml"), dir.Join("link-to-pipe.yaml"));
  fs::create_symlink(dir.Join("real.yaml"), dir.Join("link.yaml"));
  fs::create_symlink(dir.Join("nowhere"), dir.Join("dangling.yaml"));
  fs::create_directories(dir.Join("folder.yaml"));
  struct Case {
    const char* name;
    const char* refusal;
  };
  // The paths given here were resolved before (the collection routes
  // follow links inside the folder): a link still found is never replaced.
  const Case cases[] = {
      {"pipe.yaml", " is not a regular file"},
      {"folder.yaml", " is a directory"},
      {"link-to-pipe.yaml", " is a link, not a regular file"},
      {"link.yaml", " is a link, not a regular file"},
      {"dangling.yaml", " is a link, not a regular file"},
  };
  for (const Case& c : cases) {
    auto status = WriteFileReplacing(dir.Join(c.name), "x", 0644, temp_files_, platform::Env::Default());
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().message(), "path " + base::Quote(dir.Join(c.name)) + c.refusal);
    EXPECT_EQ(status.error().kind(), base::ErrorKind::kFailedPrecondition) << c.name;
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir.Join("pipe.yaml"))));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.Join("folder.yaml"))));
  for (const char* link : {"link-to-pipe.yaml", "link.yaml", "dangling.yaml"}) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.Join(link)))) << link;
  }
  EXPECT_EQ(ReadFileText(dir.Join("real.yaml")), "old");
  EXPECT_FALSE(fs::exists(dir.Join("nowhere")));
  EXPECT_EQ(EntriesIn(dir.path()), 6);
}

}  // namespace
}  // namespace zorv::testingclient
