// A path with a NUL byte inside is refused by every call that hands paths to
// the system, instead of acting on the file its text ends at.
#include "platform/path_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/folders.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "platform/rename_file.h"
#include "support/temp_dir.h"

namespace zorv::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

// Runs the calls one after another on the same folder with a path that has a NUL inside, then
// looks at the folder once. A call that passed the path on would have hit "victim" or left a new
// name behind.
TEST(PathTextTest, APathWithANulByteIsRefusedNotCutShort) {
  testsupport::TempDir dir;
  // "<dir>/victim\0.txt" would reach the system as "<dir>/victim".
  const std::string victim = dir.Join("victim");
  WriteFileText(victim, "kept");
  WriteFileText(dir.Join("other"), "other");
  // The length has to be given: built from the literal alone, the string would end at its leading
  // NUL and be empty. Five counts the NUL and ".txt".
  const fs::path cut = victim + std::string("\0.txt", 5);
  Env& env = Env::Default();
  constexpr fs::perms kMode = fs::perms::owner_read | fs::perms::owner_write;

  struct Call {
    std::string name;
    // Calls that return a value are reduced to their status, so that one loop can check them all.
    std::function<base::Status()> run;
  };
  // For the calls on a folder the path is the temporary folder plus "\0x". Cut at the NUL it would
  // name a folder that exists, so a call that did not look would simply succeed. In the same way
  // CreatePrivateFile's path would create "new".
  const std::vector<Call> calls = {
      {"OpenWritable", [&] { return env.OpenWritable(cut, OpenMode::kAppend, kMode).status(); }},
      {"OpenRandomAccess", [&] { return env.OpenRandomAccess(cut).status(); }},
      {"Rename to", [&] { return env.Rename(dir.Join("other"), cut); }},
      {"Rename from", [&] { return env.Rename(cut, dir.Join("moved")); }},
      {"Remove", [&] { return env.Remove(cut); }},
      {"Truncate", [&] { return env.Truncate(cut, 0); }},
      {"CreateDirectories", [&] { return env.CreateDirectories(cut / "sub"); }},
      {"SyncDirectory", [&] { return env.SyncDirectory(fs::path(dir.path() + std::string("\0x", 2))); }},
      {"ListDirectory", [&] { return env.ListDirectory(fs::path(dir.path() + std::string("\0x", 2))).status(); }},
      {"Stat", [&] { return env.Stat(cut).status(); }},
      {"LinkStat", [&] { return env.LinkStat(cut).status(); }},
      {"SetPermissions", [&] { return env.SetPermissions(cut, fs::perms::none); }},
      {"ResolveLinks", [&] { return env.ResolveLinks(cut).status(); }},
      {"RegularFile", [&] { return ReadRegularFile(cut, "victim", 100).status(); }},
      {"ResetPrivateFile", [&] { return ResetPrivateFile(cut); }},
      {"CreatePrivateFile", [&] { return CreatePrivateFile(dir.Join("new") + std::string("\0", 1), "x"); }},
      {"RenameWithoutReplacing", [&] { return env.RenameWithoutReplacing(dir.Join("other"), cut); }},
      {"Exchange", [&] { return env.Exchange(dir.Join("other"), cut); }},
      {"RenameReplacingRegularFile",
       [&] { return RenameReplacingRegularFile(env, dir.Join("other"), cut, Replaceable::kRegularFileOnly); }},
      {"CreateFolderIfMissing", [&] { return CreateFolderIfMissing(cut / "sub").status(); }},
      {"RunProcess argument", [&] { return RunProcess({.argv = {"/bin/rm", cut.native()}}).status(); }},
      {"RunProcess working folder", [&] { return RunProcess({.argv = {"/bin/true"}, .working_dir = cut}).status(); }},
  };
  for (const Call& call : calls) {
    base::Status status = call.run();
    // Stops at the first call that goes through, since the calls after it would run on a changed
    // folder. The text and kind checked below tell this refusal from an ordinary one, such as a
    // missing file.
    ASSERT_FALSE(status.ok()) << call.name;
    EXPECT_THAT(status.error().message(), HasSubstr("holds a NUL byte")) << call.name;
    EXPECT_EQ(status.error().kind(), base::ErrorKind::kInvalidArgument) << call.name;
  }
  // LookUpName has no error to return, so it stands outside the table: the answer is that nothing
  // is known, neither present nor missing.
  EXPECT_EQ(LookUpName(cut), NamePresence::kUnknown);
  // A Truncate, Remove or ResetPrivateFile on the shortened path would have emptied or deleted
  // this file, and a rename onto it would have left "other" in it.
  EXPECT_EQ(ReadFileText(victim), "kept");
  EXPECT_EQ(ReadFileText(dir.Join("other")), "other");
  // SetPermissions was called with no permissions at all, which would have cleared the owner's
  // read bit.
  EXPECT_EQ(fs::status(victim).permissions() & fs::perms::owner_read, fs::perms::owner_read);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Exactly the two files from the start: "moved", "new" or a missing "other" would mean that some
  // call acted on the shortened path.
  EXPECT_EQ(names, (std::vector<std::string>{"other", "victim"}));
}

}  // namespace
}  // namespace zorv::platform
