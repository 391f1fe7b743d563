/*
 * Checks the file system side of startup: creating folders, preparing the file for a CPU profile,
 * and starting and ending the profiler on it. Each test works in a temporary directory of its own.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "server/cpu_profiler.h"
#include "platform/folders.h"
#include "support/temp_dir.h"

namespace zorv::server {
namespace {

namespace fs = std::filesystem;

TEST(CreateFolderIfMissingTest, CreatesOnlyWhatDoesNotExist) {
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.Join("file"), "x");
  struct Case {
    std::string path;
    bool created;
  } cases[] = {
      {dir.Join("a/b/c"), true},
      {dir.Join("a/b/c"), false},
      {dir.Join("a"), false},
      {dir.Join("file"), false},       // a plain file of that name counts as present
      {dir.Join("file/sub"), false},   // so does a path the check cannot follow
  };
  // The order matters, as the cases share one directory: the first creates a/b/c, and the next two
  // find it and its parent present.
  for (const Case& c : cases) {
    base::Result<bool> created = platform::CreateFolderIfMissing(c.path);
    ASSERT_TRUE(created.ok()) << c.path << ": " << created.error().message();
    EXPECT_EQ(*created, c.created) << c.path;
  }
  struct stat st {};
  ASSERT_EQ(stat(dir.Join("a/b").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(fs::is_regular_file(dir.Join("file")));
}

TEST(CpuProfilerTest, ProfileFileIsTruncatedAndPrivate) {
  testsupport::TempDir dir;
  std::string file = dir.Join("cpu.pprof");
  testsupport::WriteFileText(file, "old profile");
  // Sets the wide mode explicitly, whatever the umask, so that 0600 below shows an existing file's
  // permissions being narrowed.
  chmod(file.c_str(), 0666);
  ASSERT_TRUE(CreateProfileFile(file).ok());
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(CreateProfileFile(dir.Join("missing/cpu.pprof")).ok());
}

TEST(CpuProfilerTest, StartsWhereTheLibraryIsInstalledElseSaysItIsUnavailable) {
  testsupport::TempDir dir;
  std::string file = dir.Join("cpu.pprof");
  ASSERT_TRUE(CreateProfileFile(file).ok());
  auto profiler = CpuProfiler::Start(file);
  // Both outcomes pass, but a failed start must give kUnavailable as its kind.
  if (!profiler.ok()) {
    EXPECT_TRUE(profiler.error().Is(base::ErrorKind::kUnavailable)) << profiler.error().message();
    return;
  }
  // Destroying the profiler ends it before the file is looked for.
  profiler.value().reset();
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace zorv::server
