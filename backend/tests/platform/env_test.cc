/*
 * Exercises the default Env against the real file system, with a temporary folder of its own for
 * each test that touches files. Failures are checked by error kind and often by text, since
 * callers may tell "not there" from "already there" by them. Results are read back through other
 * Env calls, the standard library or the test helpers, so a call that merely reports success does
 * not pass. The last tests cover environment variables, random bytes and threads.
 */
#include "platform/env.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zorv::platform {
namespace {

namespace fs = std::filesystem;

// The mode passed for the files that these tests create.
constexpr fs::perms kReadWrite = fs::perms::owner_read | fs::perms::owner_write;

TEST(EnvTest, FilesAreWrittenAtTheirEndAndReadAtAnyOffset) {
  testsupport::TempDir dir;
  Env& env = Env::Default();
  const fs::path file = dir.Join("log");
  // The first pass creates the file and the second finds it there, so "hello world" comes out only
  // if a new opening continues at the end instead of emptying the file.
  for (const char* part : {"hello ", "world"}) {
    auto opened = env.OpenWritable(file, OpenMode::kAppend, kReadWrite);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    ASSERT_TRUE((*opened)->Append(part).ok());
    ASSERT_TRUE((*opened)->Sync().ok());
    ASSERT_TRUE((*opened)->Close().ok());
    // A closed file must refuse further data with an error instead of dropping it silently.
    EXPECT_FALSE((*opened)->Append("x").ok());
  }
  auto read = env.OpenRandomAccess(file);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ((*read)->size(), 11u);
  std::array<char, 5> bytes{};
  ASSERT_TRUE((*read)->ReadAt(6, bytes.data(), bytes.size()).ok());
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), "world");
  // Five bytes from offset 8 would end at 13, but the file has 11. A read that cannot be filled is
  // an error, not a short success.
  EXPECT_EQ((*read)->ReadAt(8, bytes.data(), bytes.size()).error().message(), "unexpected EOF");

  // Truncate keeps the front of the file: of the 11 bytes the first 5 remain.
  ASSERT_TRUE(env.Truncate(file, 5).ok());
  EXPECT_EQ(env.Stat(file)->size, 5u);
  EXPECT_EQ(env.Stat(file)->type, FileType::kRegular);
}

TEST(EnvTest, ANewFileNeverReplacesOneThatIsThere) {
  testsupport::TempDir dir;
  Env& env = Env::Default();
  const fs::path file = dir.Join("taken");
  // The writer is dropped at once, but the file it made stays and is what the second call runs
  // into.
  ASSERT_TRUE(env.OpenWritable(file, OpenMode::kCreateNew, kReadWrite).ok());
  auto again = env.OpenWritable(file, OpenMode::kCreateNew, kReadWrite);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind(), base::ErrorKind::kFailedPrecondition);
}

TEST(EnvTest, MissingPathsAreNotFoundWithThePathInTheText) {
  testsupport::TempDir dir;
  Env& env = Env::Default();
  const fs::path missing = dir.Join("missing");
  // The last call names a file below the missing folder: kAppend creates a missing file, so
  // "missing" itself would have been made instead of refused.
  for (const base::Error& error :
       {env.Stat(missing).error(), env.LinkStat(missing).error(), env.OpenRandomAccess(missing).error(),
        env.ListDirectory(missing).error(), env.Remove(missing).error(),
        env.OpenWritable(missing / "file", OpenMode::kAppend, kReadWrite).error()}) {
    EXPECT_EQ(error.kind(), base::ErrorKind::kNotFound) << error.message();
    EXPECT_NE(error.message().find(missing.string()), std::string::npos) << error.message();
    // CauseOf is expected to give the system's reason alone, without the path that the full
    // message carries.
    EXPECT_EQ(CauseOf(error), "No such file or directory") << error.message();
  }
}

TEST(EnvTest, FoldersLinksAndRenames) {
  testsupport::TempDir dir;
  Env& env = Env::Default();
  const fs::path folder = dir.Join("a/b");
  ASSERT_TRUE(env.CreateDirectories(folder).ok());
  // The second call finds the whole path in place and must succeed as well, so callers need not
  // look first.
  ASSERT_TRUE(env.CreateDirectories(folder).ok());
  EXPECT_EQ(env.Stat(folder)->type, FileType::kDirectory);
  ASSERT_TRUE(env.OpenWritable(folder / "one", OpenMode::kAppend, kReadWrite).ok());
  ASSERT_TRUE(env.Rename(folder / "one", folder / "two").ok());
  // The link's text is relative and is resolved from the folder that holds the link, so it leads
  // to folder / "two".
  fs::create_symlink("two", folder / "link");
  EXPECT_EQ(env.LinkStat(folder / "link")->type, FileType::kSymlink);
  EXPECT_EQ(env.Stat(folder / "link")->type, FileType::kRegular);
  // The expected path goes through canonical too, because the temporary folder may itself lie
  // behind a link.
  EXPECT_EQ(*env.ResolveLinks(folder / "link"), fs::canonical(folder / "two"));
  auto names = env.ListDirectory(folder);
  ASSERT_TRUE(names.ok());
  // The order of a directory listing is not fixed, so the names are sorted before they are
  // compared.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"link", "two"}));
  ASSERT_TRUE(env.SetPermissions(folder / "two", fs::perms::owner_read).ok());
  EXPECT_EQ(env.Stat(folder / "two")->permissions, fs::perms::owner_read);
}

TEST(EnvTest, OnlyAnEmptyFolderIsRemovedAsAFolder) {
  testsupport::TempDir dir;
  Env& env = Env::Default();
  ASSERT_TRUE(env.CreateDirectories(dir.Join("full/inner")).ok());
  // "full" holds nothing but an empty folder, and that is enough to refuse it. The check below
  // makes sure that "inner" was not removed on the way.
  base::Status full = env.RemoveEmptyDirectory(dir.Join("full"));
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().kind(), base::ErrorKind::kFailedPrecondition) << full.error().message();
  EXPECT_EQ(env.LinkStat(dir.Join("full/inner"))->type, FileType::kDirectory);
  ASSERT_TRUE(env.RemoveEmptyDirectory(dir.Join("full/inner")).ok());
  EXPECT_EQ(env.LinkStat(dir.Join("full/inner")).error().kind(), base::ErrorKind::kNotFound);
  EXPECT_EQ(env.RemoveEmptyDirectory(dir.Join("missing")).error().kind(), base::ErrorKind::kNotFound);
}

TEST(EnvTest, ARenameWithoutReplacingKeepsWhatHasTheName) {
  testsupport::TempDir dir;
  Env& env = Env::Default();
  testsupport::WriteFileText(dir.Join("new"), "new");
  testsupport::WriteFileText(dir.Join("taken"), "theirs");
  // Both files have their own text, so the read below shows which one has the name after the
  // refusal.
  base::Status refused = env.RenameWithoutReplacing(dir.Join("new"), dir.Join("taken"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::kFailedPrecondition);
  EXPECT_EQ(refused.error().message(), "\"" + dir.Join("taken") + "\" already exists");
  EXPECT_EQ(testsupport::ReadFileText(dir.Join("taken")), "theirs");

  ASSERT_TRUE(env.RenameWithoutReplacing(dir.Join("new"), dir.Join("free")).ok());
  EXPECT_EQ(*ReadFileToString(env, dir.Join("free")), "new");
  // A rename leaves nothing under the old name, which tells it from a copy or a second hard link.
  EXPECT_EQ(ReadFileToString(env, dir.Join("new")).error().kind(), base::ErrorKind::kNotFound);
}

TEST(EnvTest, AnExchangeSwapsTwoNamesThatBothExist) {
  testsupport::TempDir dir;
  Env& env = Env::Default();
  testsupport::WriteFileText(dir.Join("file"), "data");
  ASSERT_TRUE(env.CreateDirectories(dir.Join("folder")).ok());
  // A file and a folder trade places, so the type found under each name proves the swap. A plain
  // rename could not do this, as it refuses to put a file over a folder.
  ASSERT_TRUE(env.Exchange(dir.Join("file"), dir.Join("folder")).ok());
  EXPECT_EQ(env.LinkStat(dir.Join("file"))->type, FileType::kDirectory);
  EXPECT_EQ(*ReadFileToString(env, dir.Join("folder")), "data");

  // An exchange needs both names. "file" is a folder by now, from the exchange above, and must
  // still be one after the failure.
  base::Status missing = env.Exchange(dir.Join("file"), dir.Join("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), base::ErrorKind::kNotFound) << missing.error().message();
  EXPECT_EQ(env.LinkStat(dir.Join("file"))->type, FileType::kDirectory);
}

TEST(EnvTest, VariablesAndRandomBytes) {
  Env& env = Env::Default();
  // A variable that is not set gives nullopt, which a caller can tell from one set to an empty
  // text.
  EXPECT_EQ(env.Variable("ZORV_TEST_VARIABLE_NEVER_SET"), std::nullopt);
  EXPECT_TRUE(env.Variable("PATH").has_value());
  std::array<unsigned char, 32> first{}, second{};
  ASSERT_TRUE(env.FillRandom(first.data(), first.size()));
  ASSERT_TRUE(env.FillRandom(second.data(), second.size()));
  // Two draws of 32 bytes are equal by chance once in 2^256, so equality means the buffers were
  // not filled with random data.
  EXPECT_NE(first, second);
}

TEST(EnvTest, AStartedThreadRunsItsFunction) {
  int ran = 0;
  auto thread = Env::Default().StartThread([&ran] { ran = 1; });
  ASSERT_TRUE(thread.ok()) << thread.error().message();
  // The join orders the thread's write before the read below, so a plain int is enough. It also
  // has to come before the end of the test, as destroying a joinable std::thread ends the program.
  thread->join();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace zorv::platform
