// DownloadFile on real files in a temporary folder. Every case also checks
// that the temporary file was written down before it was made and struck
// off once it was gone.
#include "objectstore/download_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>

#include "base/ascii.h"
#include "platform/env.h"
#include "support/checked_temp_files.h"
#include "support/temp_dir.h"

namespace zorv::objectstore {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WriteFileText;

class DownloadFileTest : public ::testing::Test {
 protected:
  // Runs after the test body, when the DownloadFile objects local to it are gone, so a temporary
  // name still written down here was left behind.
  void TearDown() override {
    EXPECT_THAT(temp_files_.Violations(), ::testing::IsEmpty());
    EXPECT_THAT(temp_files_.WrittenDown(), ::testing::IsEmpty());
  }

  // Passed to each Create. As a member of the fixture it outlives the files made in the test body.
  testsupport::CheckedTempFiles temp_files_;
};

TEST_F(DownloadFileTest, WritesUnderATemporaryNameUntilCommitted) {
  TempDir dir;
  const std::string target = dir.Join("a.bin");
  auto file = DownloadFile::Create(platform::Env::Default(), target, /*overwrite=*/false, temp_files_);
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ((*file)->Write("hello ").n, 6u);
  EXPECT_TRUE((*file)->Write("world").status.ok());
  // The temporary file sits beside its target. A rename cannot cross file systems, so a temporary
  // file kept elsewhere might not be movable into place.
  EXPECT_EQ((*file)->temp_path().parent_path(), fs::path(dir.path()));
  EXPECT_TRUE(platform::IsTempFileName((*file)->temp_path().filename().string()));
  EXPECT_THAT(temp_files_.WrittenDown(), ::testing::ElementsAre((*file)->temp_path()));
  EXPECT_FALSE(fs::exists(target));

  ASSERT_TRUE((*file)->Commit().ok());
  EXPECT_EQ(ReadFileText(target), "hello world");
  // The one name left is the target, so the commit left no temporary file beside it.
  EXPECT_EQ(testsupport::FolderNames(dir.path()).size(), 1u);
}

TEST_F(DownloadFileTest, AFileNeverCommittedLeavesNothing) {
  TempDir dir;
  {
    // The file goes out of scope at the end of this block without a Commit, and its destructor has
    // to clean up.
    auto file = DownloadFile::Create(platform::Env::Default(), dir.Join("a.bin"), false, temp_files_);
    ASSERT_TRUE(file.ok());
    (*file)->Write("partial");
  }
  EXPECT_EQ(testsupport::FolderNames(dir.path()).size(), 0u);
}

TEST_F(DownloadFileTest, AnExistingFileIsReplacedOnlyWhenConfirmed) {
  TempDir dir;
  const std::string target = dir.Join("a.bin");
  WriteFileText(target, "old");
  EXPECT_TRUE(DownloadNeedsConfirmation(target));
  EXPECT_FALSE(DownloadNeedsConfirmation(dir.Join("b.bin")));

  // Without overwrite, a taken name is refused at Create, before any data is written.
  auto refused = DownloadFile::Create(platform::Env::Default(), target, /*overwrite=*/false, temp_files_);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is(base::ErrorKind::kFailedPrecondition));
  EXPECT_EQ(ReadFileText(target), "old");

  auto confirmed = DownloadFile::Create(platform::Env::Default(), target, /*overwrite=*/true, temp_files_);
  ASSERT_TRUE(confirmed.ok()) << confirmed.error().message();
  (*confirmed)->Write("new");
  ASSERT_TRUE((*confirmed)->Commit().ok());
  EXPECT_EQ(ReadFileText(target), "new");
  EXPECT_EQ(testsupport::FolderNames(dir.path()).size(), 1u);
}

TEST_F(DownloadFileTest, AFileThatAppearsDuringTheDownloadIsKept) {
  TempDir dir;
  const std::string target = dir.Join("a.bin");
  auto file = DownloadFile::Create(platform::Env::Default(), target, /*overwrite=*/false, temp_files_);
  ASSERT_TRUE(file.ok());
  (*file)->Write("downloaded");
  // The name was free at Create and is taken only now, so Commit has to look again instead of
  // relying on the first check.
  WriteFileText(target, "written meanwhile");

  auto status = (*file)->Commit();
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().Is(base::ErrorKind::kFailedPrecondition)) << status.error().message();
  EXPECT_EQ(ReadFileText(target), "written meanwhile");
  // The DownloadFile is still alive here, so it is the failed Commit that removed the temporary
  // file, not the destructor.
  EXPECT_EQ(testsupport::FolderNames(dir.path()).size(), 1u);
}

TEST_F(DownloadFileTest, ADanglingLinkCountsAsTakenAndIsReplacedItselfWhenConfirmed) {
  TempDir dir;
  TempDir elsewhere;
  const std::string outside = elsewhere.Join("target.txt");
  const std::string link = dir.Join("a.bin");
  fs::create_symlink(outside, link);
  // A check that follows links would find nothing at the other end and call the name free; the
  // link itself has to count.
  EXPECT_TRUE(DownloadNeedsConfirmation(link));

  auto file = DownloadFile::Create(platform::Env::Default(), link, /*overwrite=*/true, temp_files_);
  ASSERT_TRUE(file.ok());
  (*file)->Write("data");
  ASSERT_TRUE((*file)->Commit().ok());
  // The link gives way to a regular file. Had the data been written through it, the file outside
  // the folder would exist.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileText(link), "data");
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(DownloadFileTest, NothingIsMadeWhenTheTemporaryNameCannotBeWrittenDown) {
  TempDir dir;
  // Create has to write the name down before it makes the file. In the other order, a failure here
  // could leave a file that no record names.
  temp_files_.FailNotes();
  EXPECT_FALSE(DownloadFile::Create(platform::Env::Default(), dir.Join("a.bin"), /*overwrite=*/true, temp_files_).ok());
  EXPECT_EQ(testsupport::FolderNames(dir.path()).size(), 0u);
}

TEST_F(DownloadFileTest, AFolderIsNeverReplaced) {
  TempDir dir;
  fs::create_directory(dir.Join("sub"));
  // Permission to overwrite does not extend to folders, even an empty one like this.
  EXPECT_FALSE(DownloadFile::Create(platform::Env::Default(), dir.Join("sub"), /*overwrite=*/true, temp_files_).ok());
  EXPECT_TRUE(fs::is_directory(dir.Join("sub")));
}

TEST_F(DownloadFileTest, OnlyARegularFileIsReplaced) {
  TempDir dir;
  const std::string pipe = dir.Join("pipe.bin");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Overwrite is allowed here, so the refusal comes from the kind of file and not from the name
  // being taken.
  auto refused = DownloadFile::Create(platform::Env::Default(), pipe, /*overwrite=*/true, temp_files_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "path " + base::Quote(pipe) + " is not a regular file");

  // A pipe that takes the name while the download runs is refused at the end.
  const std::string target = dir.Join("a.bin");
  WriteFileText(target, "old");
  auto file = DownloadFile::Create(platform::Env::Default(), target, /*overwrite=*/true, temp_files_);
  ASSERT_TRUE(file.ok()) << file.error().message();
  (*file)->Write("new");
  // Create saw a regular file under this name. Swapping in a pipe shows that Commit checks the
  // kind again before replacing anything.
  fs::remove(target);
  ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
  auto committed = (*file)->Commit();
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.error().message(), "path " + base::Quote(target) + " is not a regular file");
  // symlink_status looks at the name itself and does not open the pipe, which could block with no
  // process at the other end.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target)));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
  // The two names are the pipes, "pipe.bin" and "a.bin"; the refused Commit has already removed
  // its temporary file.
  EXPECT_EQ(testsupport::FolderNames(dir.path()).size(), 2u);
}

}  // namespace
}  // namespace zorv::objectstore
