/*
 * Checks that files meant for their owner alone are created, emptied and tightened with the right
 * mode, which is read back from the system and not from the calls.
 */
#include "platform/private_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "support/temp_dir.h"

namespace zorv::platform {
namespace {

unsigned Mode(const std::string& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
  // The mask drops the file type and keeps the nine permission bits, so the result compares
  // directly with values such as 0600.
  return st.st_mode & 0777;
}

TEST(PrivateFilesTest, CreateNeverReplacesAndResetEmpties) {
  testsupport::TempDir dir;
  const std::string file = dir.Join("key");
  ASSERT_TRUE(CreatePrivateFile(file, "first").ok());
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_FALSE(CreatePrivateFile(file, "second").ok());
  EXPECT_EQ(testsupport::ReadFileText(file), "first");

  // Opened up on purpose: a reset has to bring back 0600 on a file that exists already, besides
  // emptying it.
  chmod(file.c_str(), 0644);
  ASSERT_TRUE(ResetPrivateFile(file).ok());
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(testsupport::ReadFileText(file), "");
  // The parent folder is missing and is not created.
  EXPECT_FALSE(ResetPrivateFile(dir.Join("missing/file")).ok());
}

TEST(PrivateFilesTest, MakeOwnerOnlyTakesAwayOthersPermissions) {
  testsupport::TempDir dir;
  const struct {
    unsigned before;
    unsigned after;
  } cases[] = {{0644, 0600}, {0660, 0600}, {0600, 0600}, {0400, 0400}};
  for (const auto& c : cases) {
    const std::string file = dir.Join("file");
    testsupport::WriteFileText(file, "x");
    chmod(file.c_str(), c.before);
    // Bits are taken away and none are added: 0644 and 0660 become 0600, while 0400 stays 0400 and
    // does not gain the write bit.
    MakeOwnerOnly(platform::Env::Default(), file);
    EXPECT_EQ(Mode(file), c.after) << std::oct << c.before;
  }
}

}  // namespace
}  // namespace zorv::platform
