// Files replaced together through a staging folder: what takes the
// target's place, what is refused, what becomes of the user's entries, and
// how a leftover folder is finished.
#include "platform/folder_swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/checked_temp_files.h"
#include "support/temp_dir.h"

namespace zorv::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

// The names that belong to the swap itself. Other entries of a target count as the user's and have
// to survive.
const std::vector<std::string> kPair = {"data.bin", "meta.json"};

// Lists a folder and its subfolders as sorted paths relative to it, since iteration has no fixed
// order. Folders are entries too: "ORDERS/notes" stands beside "ORDERS/notes/a.txt".
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A staging folder beside target holding a new pair.
StagedFolder StageNewPair(const fs::path& target, TempFileRegistry& registry) {
  auto staged = StageFolder(Env::Default(), target, kPair, registry);
  EXPECT_TRUE(staged.ok()) << staged.error().message();
  // The ASSERT macros return without a value and cannot be used in a function that returns one, so
  // a failed staging is reported above and an empty StagedFolder goes back.
  if (!staged.ok()) return {};
  // Each file's text includes its own name, so a mix-up of the two would show as well as an old
  // file in place of a new one.
  for (const std::string& name : kPair) WriteFileText(staged->staging / name, "new " + name);
  return *staged;
}

// Follows a whole replacement: stage, swap, remove the old folder. The target starts with the old
// pair, a subfolder with a file, and a loose file, so both kinds of user entries have to move.
TEST(FolderSwapTest, TheNewPairTakesTheFoldersPlaceAndTheUsersEntriesMoveAlong) {
  testsupport::TempDir root;
  const fs::path target = fs::path(root.path()) / "ORDERS";
  fs::create_directories(target / "notes");
  for (const std::string& name : kPair) WriteFileText(target / name, "old " + name);
  WriteFileText(target / "notes" / "a.txt", "the user's");
  WriteFileText(target / "readme.txt", "the user's too");
  // An unusual mode, so that finding it again on the staging folder and on the final target shows
  // it was taken over and is not a default.
  ASSERT_EQ(chmod(target.c_str(), 0750), 0);

  testsupport::CheckedTempFiles registry;
  StagedFolder staged = StageNewPair(target, registry);
  // The staging folder has to lie beside the target, because a rename works only within one file
  // system.
  EXPECT_EQ(staged.staging.parent_path(), target.parent_path());
  EXPECT_EQ(fs::status(staged.staging).permissions(), static_cast<fs::perms>(0750));
  // The returned folder describes what is left to remove. After the swap its staging path holds
  // the old files, not the new ones.
  auto replaced = SwapIn(Env::Default(), staged, registry);
  ASSERT_TRUE(replaced.ok()) << replaced.error().message();
  // Until the old folder is removed, it holds all of the old pair.
  EXPECT_EQ(ReadFileText(target / "data.bin"), "new data.bin");
  EXPECT_EQ(ReadFileText(replaced->staging / "data.bin"), "old data.bin");
  EXPECT_EQ(ReadFileText(replaced->staging / "meta.json"), "old meta.json");
  ASSERT_TRUE(RemoveStagingFolder(Env::Default(), *replaced, registry).ok());

  // The full listing shows two things at once: the user's entries have arrived in the new target,
  // and no staging folder is left beside it.
  EXPECT_EQ(Entries(root.path()), (std::vector<std::string>{"ORDERS", "ORDERS/data.bin", "ORDERS/meta.json",
                                                             "ORDERS/notes", "ORDERS/notes/a.txt",
                                                             "ORDERS/readme.txt"}));
  EXPECT_EQ(ReadFileText(target / "meta.json"), "new meta.json");
  EXPECT_EQ(ReadFileText(target / "notes" / "a.txt"), "the user's");
  EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0750));
  // The registry keeps a record while a staging folder exists; once the folder is gone, nothing
  // may remain written down.
  EXPECT_TRUE(registry.WrittenDown().empty());
  EXPECT_TRUE(registry.Violations().empty()) << testing::PrintToString(registry.Violations());
}

// Tries what can stand at the target's name other than a folder. With nothing there the swap goes
// ahead; a file or a link is refused, even a link that leads to a folder, and stays as it was.
TEST(FolderSwapTest, OnlyARealFolderIsReplaced) {
  testsupport::TempDir root;
  testsupport::TempDir elsewhere;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // what has the target name
    bool swapped;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"a file", [](const fs::path& at) { WriteFileText(at, "a file"); }, false},
      {"a link to a folder", [&](const fs::path& at) { fs::create_directory_symlink(elsewhere.path(), at); }, false},
      {"a dangling link", [&](const fs::path& at) { fs::create_symlink(elsewhere.Join("gone"), at); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = fs::path(root.path()) / c.name;
    c.make(target);
    // symlink_status looks at the name itself, where status would follow a link and report the
    // folder behind it.
    const fs::file_type before = fs::symlink_status(target).type();
    testsupport::CheckedTempFiles registry;
    StagedFolder staged = StageNewPair(target, registry);
    auto replaced = SwapIn(Env::Default(), staged, registry);
    EXPECT_EQ(replaced.ok(), c.swapped);
    if (c.swapped) {
      EXPECT_EQ(ReadFileText(target / "data.bin"), "new data.bin");
      ASSERT_TRUE(RemoveStagingFolder(Env::Default(), *replaced, registry).ok());
    } else {
      EXPECT_EQ(replaced.error().kind(), base::ErrorKind::kFailedPrecondition);
      EXPECT_EQ(replaced.error().message(), "\"" + target.string() + "\" exists and is not a folder");
      EXPECT_EQ(fs::symlink_status(target).type(), before);
      // After a refusal the new pair is still in the staging folder, so the original staged value
      // is what has to be cleaned up, not the failed result.
      ASSERT_TRUE(RemoveStagingFolder(Env::Default(), staged, registry).ok());
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(staged.staging)));
    EXPECT_TRUE(registry.WrittenDown().empty());
    EXPECT_TRUE(registry.Violations().empty()) << testing::PrintToString(registry.Violations());
  }
  // The link cases point into this folder: a swap that followed a link would have left files here.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// At start: the target keeps what it holds, the staging folder's own files
// go and the user's entries move into the target; a folder moved aside
// comes back when the target is missing.
TEST(FolderSwapTest, ALeftoverFolderIsFinishedAtStart) {
  testsupport::TempDir root;
  const fs::path target = fs::path(root.path()) / "ORDERS";
  struct Case {
    const char* name;
    // Together with moved_aside this sets the state that the earlier run left behind.
    bool target_exists;
    bool moved_aside;
    // Whether FinishLeftoverFolder reports success.
    bool finished;
    std::string data;  // of the target afterwards; empty when there is none
  } cases[] = {
      {"a staging folder beside its target", true, false, true, "target's data.bin"},
      {"a folder moved aside beside the new target", true, true, true, "target's data.bin"},
      {"a folder moved aside without a target", false, true, true, "new data.bin"},
      {"a staging folder without its target", false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one target path, so what the previous case left there has to go first.
    fs::remove_all(target);
    if (c.target_exists) {
      fs::create_directories(target);
      for (const std::string& name : kPair) WriteFileText(target / name, "target's " + name);
    }
    StagedFolder left = StageNewPair(target, UnrecordedTempFiles());
    // The flag is set by hand, without a real swap, so a folder in the role of the old one still
    // holds the "new" texts. That is why the third case expects "new data.bin": the folder itself
    // has come back as the target.
    left.moved_aside = c.moved_aside;
    WriteFileText(left.staging / "readme.txt", "the user's");

    // With a target in place, the staged pair is dropped and readme.txt moves over. Without a
    // target, moved_aside decides: a folder moved aside is put back whole, while a mere staging
    // folder is reported as unfinished.
    EXPECT_EQ(FinishLeftoverFolder(Env::Default(), left).ok(), c.finished);
    if (c.data.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      // The user's file has nowhere to go: the folder stays with it alone.
      EXPECT_EQ(Entries(left.staging), std::vector<std::string>{"readme.txt"});
      // The unfinished folder lies beside the target, outside what the next case clears, so it is
      // removed here.
      fs::remove_all(left.staging);
      continue;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(left.staging)));
    // The same three names are expected whether the target kept its own pair or the folder moved
    // aside came back; the text of data.bin below tells the two apart.
    EXPECT_EQ(Entries(target), (std::vector<std::string>{"data.bin", "meta.json", "readme.txt"}));
    EXPECT_EQ(ReadFileText(target / "data.bin"), c.data);
    EXPECT_EQ(ReadFileText(target / "readme.txt"), "the user's");
  }
}

}  // namespace
}  // namespace zorv::platform
