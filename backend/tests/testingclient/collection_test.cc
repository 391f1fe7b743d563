// The collection configuration file and the collection service over a real
// database file and real folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "datastore/datastore.h"
#include "platform/env.h"
#include "support/temp_dir.h"
#include "testingclient/collection_config.h"
#include "testingclient/collection_service.h"
#include "testingclient/collection_storage.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

// Expected texts in the create and rename tests start with this line, newline included, so a
// change in what gets written ahead of `kind:` fails both exact comparisons.
const std::string kHeader = "# yaml-language-server: $schema=https://zorv.example/testingclient/v1/collection.json\n";

// Gives each test its own database and folder root, as gtest builds a new fixture object per test.
// Tests mostly drive service_, but they go straight to files_ to make a configuration file with no
// stored entry, and to storage_ to make an entry the service did not write.
class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = datastore::SqliteDatastore::Open(db_dir_.path(), logging::Logger());
    // A fatal failure here makes gtest skip the test body, so no test runs with service_ still
    // null.
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_ = std::move(*db);
    // The order is fixed: the storage is built from `*db_` and the service from `*storage_`, so
    // each pointer must be filled before the next line dereferences it.
    storage_ = std::make_unique<DatastoreCollectionStorage>(*db_);
    service_ = std::make_unique<CollectionService>(platform::Env::Default(), *storage_, files_, logging::Logger());
  }

  // A fresh folder inside the temporary root.
  std::string Folder(const std::string& name) {
    const std::string path = root_.Join(name);
    // Parents are created too, which lets a test ask for "parent/twice" in one call, and a folder
    // that already exists is no error.
    fs::create_directories(path);
    return path;
  }

  // The database has a temporary folder of its own, so its files don't appear among the collection
  // folders under root_. Members are destroyed in reverse order, so db_ is gone before this folder
  // object is.
  testsupport::TempDir db_dir_;
  testsupport::TempDir root_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  // Must stay above files_: members are initialised in declaration order, and the initialiser of
  // files_ takes this object.
  FileLocks file_locks_;
  CollectionFileService files_{platform::Env::Default(), logging::Logger(), platform::UnrecordedTempFiles(),
                               file_locks_};
  std::unique_ptr<DatastoreCollectionStorage> storage_;
  std::unique_ptr<CollectionService> service_;
};

TEST_F(CollectionTest, CreateWritesTheConfigurationFileAndGitignoreExactly) {
  const std::string dir = Folder("orders");
  auto id = service_->CreateCollection(dir, "Orders");
  ASSERT_TRUE(id.ok()) << id.error().message();
  // The whole text is compared, so the four-space indent, the key order and the empty `spec: {}`
  // are part of what is checked.
  EXPECT_EQ(
      ReadFileText(dir + "/collection.zorv.yaml"),
      kHeader + "kind: Collection\nversion: collection.testingclient.zorv/v1\nmetadata:\n    name: Orders\nspec: {}\n");
  EXPECT_EQ(ReadFileText(dir + "/.gitignore"), ".zorv\n");
  // The `struct` keyword is needed because stat is also the name of the function called on the
  // next line.
  struct stat info {};
  ASSERT_EQ(stat((dir + "/.gitignore").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving just the permissions:
  // owner may write, the rest may read.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // No temporary file stays behind.
  int entries = 0;
  // The iterator skips `.` and `..` but does return other dot files, so .gitignore counts as one
  // of the two entries and a leftover temporary file would make three.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2);

  auto stored = service_->GetCollection(*id);
  ASSERT_TRUE(stored.ok());
  // The name is checked in both places it is kept: storage_info holds the database entry,
  // config_file what was read from the folder.
  EXPECT_EQ(stored->storage_info.last_valid_name, "Orders");
  EXPECT_EQ(stored->config_file->metadata.name, "Orders");
  EXPECT_FALSE(stored->config_file_error.has_value());
}

TEST_F(CollectionTest, ExistingGitignoreKeepsItsContent) {
  const std::string dir = Folder("kept");
  WriteFileText(dir + "/.gitignore", "node_modules\n");
  ASSERT_TRUE(service_->CreateCollection(dir, "Kept").ok());
  // The old text lacks the `.zorv` line that a new file would get, so equality shows that nothing
  // was appended either.
  EXPECT_EQ(ReadFileText(dir + "/.gitignore"), "node_modules\n");
}

// Two facts decide the outcome: whether the folder is stored, and whether its file is readable,
// absent or broken. The cases share one database, and the third reuses the folder and ID of the
// first.
TEST_F(CollectionTest, CreateDecisionTable) {
  // A stored folder with a readable file: the conflict, nothing changes.
  const std::string stored_dir = Folder("stored");
  auto first = service_->CreateCollection(stored_dir, "First");
  ASSERT_TRUE(first.ok());
  auto again = service_->CreateCollection(stored_dir, "Second");
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(IsCollectionConflict(again.error()));
  EXPECT_EQ(again.error().message(), "collection already exists with the same directory");
  // Catches a second entry that was stored in spite of the reported conflict.
  EXPECT_EQ(service_->GetCollections()->size(), 1u);

  // An unstored folder whose file names Alpha stores Alpha, not Beta.
  const std::string alpha_dir = Folder("alpha");
  // Going through files_ writes the file without a database entry, so the service meets a folder
  // it does not know yet.
  ASSERT_TRUE(files_.CreateNewCollectionConfigInDirIfNotExists(alpha_dir, "Alpha").ok());
  auto alpha = service_->CreateCollection(alpha_dir, "Beta");
  ASSERT_TRUE(alpha.ok());
  EXPECT_EQ(service_->GetCollection(*alpha)->storage_info.last_valid_name, "Alpha");

  // A stored folder that lost its file gets it back under the stored name
  // and keeps its ID.
  fs::remove(stored_dir + "/collection.zorv.yaml");
  auto restored = service_->CreateCollection(stored_dir, "Other");
  ASSERT_TRUE(restored.ok());
  // Getting the first ID back shows that the existing entry was reused; the name "Other" passed to
  // this call has no effect, as the file check below confirms.
  EXPECT_EQ(*restored, *first);
  EXPECT_THAT(ReadFileText(stored_dir + "/collection.zorv.yaml"), HasSubstr("name: First"));

  // An unstored folder with a broken file keeps it and fails.
  const std::string broken_dir = Folder("broken");
  WriteFileText(broken_dir + "/collection.zorv.yaml", "kind: Collection\nversion: nope\n");
  auto broken = service_->CreateCollection(broken_dir, "Broken");
  EXPECT_FALSE(broken.ok());
  EXPECT_EQ(ReadFileText(broken_dir + "/collection.zorv.yaml"), "kind: Collection\nversion: nope\n");
}

// A folder is one collection however it is written: the file system's
// view of it decides, not the text.
TEST_F(CollectionTest, EveryWayOfWritingAFolderIsTheSameCollection) {
  const std::string dir = Folder("parent/twice");
  // The link shares no text with the real path, so tidying up slashes and dots could not match the
  // two; the link has to be resolved.
  fs::create_directory_symlink(dir, root_.Join("link"));
  auto id = service_->CreateCollection(dir, "Twice");
  ASSERT_TRUE(id.ok()) << id.error().message();
  const std::string parent = root_.Join("parent");
  // The spellings cover a trailing slash, a doubled slash, `.`, `..`, a link, and a link with a
  // trailing slash. Creating, importing and looking up must agree on each one.
  for (const std::string& spelling :
       {dir + "/", parent + "//twice", parent + "/./twice", parent + "/../parent/twice", root_.Join("link"),
        root_.Join("link") + "/"}) {
    SCOPED_TRACE(spelling);
    auto created = service_->CreateCollection(spelling, "Again");
    ASSERT_FALSE(created.ok());
    EXPECT_TRUE(IsCollectionConflict(created.error()));
    auto imported = service_->ImportCollection(spelling);
    ASSERT_FALSE(imported.ok());
    EXPECT_TRUE(IsCollectionConflict(imported.error()));
    auto found = service_->GetCollectionByAbsDir(spelling);
    ASSERT_TRUE(found.ok()) << found.error().message();
    EXPECT_EQ(found->id, *id);
  }
  // Six spellings were each tried with create and import, so twelve refused calls must have left
  // the single entry alone.
  EXPECT_EQ(service_->GetCollections()->size(), 1u);
  // A folder that lost its configuration file gets it back under its one ID.
  fs::remove(dir + "/collection.zorv.yaml");
  // Joins two of the spellings above, a doubled and a trailing slash, to show that the restoring
  // path matches folders the same way as the conflict path.
  auto restored = service_->CreateCollection(parent + "//twice/", "Other");
  ASSERT_TRUE(restored.ok()) << restored.error().message();
  EXPECT_EQ(*restored, *id);
  EXPECT_THAT(ReadFileText(dir + "/collection.zorv.yaml"), HasSubstr("name: Twice"));
  EXPECT_EQ(service_->GetCollections()->size(), 1u);
  // A sibling that does not exist on disk must give an error, not match "parent/twice" through
  // their common parent.
  EXPECT_FALSE(service_->GetCollectionByAbsDir(root_.Join("parent/other")).ok());
}

// Entries stored with the folder written another way are found all the same.
TEST_F(CollectionTest, AnEntryStoredWithAnotherSpellingIsFound) {
  const std::string dir = Folder("stored");
  // The file has to be present: for a stored folder without one, CreateCollection would write it
  // again and succeed instead of reporting the conflict expected below.
  ASSERT_TRUE(files_.CreateNewCollectionConfigInDirIfNotExists(dir, "Stored").ok());
  const std::string id = "6f1c1c1e-0000-4000-8000-000000000001";
  // Writing through storage_ skips the service, so the entry keeps the `.//stored/` spelling just
  // as given.
  ASSERT_TRUE(storage_->CreateCollection({id, root_.Join(".//stored/"), "Stored"}).ok());
  auto created = service_->CreateCollection(dir, "Again");
  ASSERT_FALSE(created.ok());
  EXPECT_TRUE(IsCollectionConflict(created.error()));
  auto found = service_->GetCollectionByAbsDir(dir);
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(found->id, id);
  // The lookup matches folders by what they are but returns the stored text unchanged, odd slashes
  // included.
  EXPECT_EQ(found->abs_dir, root_.Join(".//stored/"));
}

TEST_F(CollectionTest, Import) {
  const std::string dir = Folder("imported");
  // Unlike creating, importing writes no configuration file: a folder without one is an error, and
  // the file must be put there before the next attempt succeeds.
  auto missing = service_->ImportCollection(dir);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message(),
              HasSubstr("failed to read or parse collection config at " + dir + ": no collection config file found"));
  ASSERT_TRUE(files_.CreateNewCollectionConfigInDirIfNotExists(dir, "Imported").ok());
  auto id = service_->ImportCollection(dir);
  ASSERT_TRUE(id.ok());
  auto again = service_->ImportCollection(dir);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(IsCollectionConflict(again.error()));

  const std::string nameless = Folder("nameless");
  WriteFileText(nameless + "/collection.zorv.yaml",
                "kind: Collection\nversion: collection.testingclient.zorv/v1\nmetadata: {name: \"\"}\nspec: {}\n");
  // The error is not the "failed to read or parse" one seen above: a file with an empty name gets
  // past reading and is then refused for the name itself.
  auto empty_name = service_->ImportCollection(nameless);
  ASSERT_FALSE(empty_name.ok());
  EXPECT_EQ(empty_name.error().message(), "collection config at " + nameless + " is invalid: missing name");
}

TEST_F(CollectionTest, ListShowsFileProblemsWithoutFailing) {
  EXPECT_TRUE(service_->GetCollections()->empty());
  const std::string dir = Folder("listed");
  auto id = service_->CreateCollection(dir, "Listed");
  ASSERT_TRUE(id.ok());
  // The entry stays in the database while its file goes, which is the state the list must still be
  // able to show.
  fs::remove(dir + "/collection.zorv.yaml");
  auto list = service_->GetCollections();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  // The single entry must carry its problem inside itself: the call as a whole succeeds,
  // config_file is null and config_file_error holds the reason.
  auto json = CollectionWithFileInfoToJson((*list)[0]);
  EXPECT_TRUE(json["config_file"].is_null());
  EXPECT_EQ(json["config_file_error"].dump(),
            nlohmann::json({{"error", "no collection config file found in '" + dir + "'"}}).dump());
  // Comparing text also fixes the key order: id comes before abs_dir, which an alphabetically
  // sorted object would turn round. The path is pasted in without escaping, so this relies on a
  // temporary path that JSON would print as it is.
  EXPECT_EQ(json["storage_info"].dump(),
            R"({"id":")" + *id + R"(","abs_dir":")" + dir + R"(","last_valid_name":"Listed"})");
}

// Whatever keeps the configuration file from being read, the collection
// tells why.
TEST_F(CollectionTest, AnUnreadableConfigurationFileGivesItsReason) {
  const std::string dir = Folder("reasons");
  auto id = service_->CreateCollection(dir, "Reasons");
  ASSERT_TRUE(id.ok());
  const std::string file = dir + "/collection.zorv.yaml";
  struct Case {
    std::string name;
    std::string content;  // the file's text, or a folder in its place when "<folder>"
    std::string reason;
  };
  // Each case stops at a different stage: the first is not parsed as YAML, the second parses but
  // does not fit the collection schema, and the third cannot be read as a file at all.
  const Case cases[] = {
      {"not YAML", "kind: [", "failed to parse YAML in " + file + ": "},
      {"a manifest", kHeader + "kind: Publish\nversion: v1\nmetadata:\n    name: m\nspec: {}\n",
       "collection config schema validation failed in " + file + ": "},
      {"a folder", "<folder>", "could not read collection config file '" + file + "': "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the creation or the previous round left, be it a file or a folder, so that the
    // next content can take the same path.
    fs::remove_all(file);
    if (c.content == "<folder>") {
      fs::create_directory(file);
    } else {
      WriteFileText(file, c.content);
    }
    auto got = service_->GetCollection(*id);
    // A bad file does not fail the call. The entry is returned, config_file is empty and the
    // reason travels in config_file_error.
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_FALSE(got->config_file.has_value());
    ASSERT_TRUE(got->config_file_error.has_value());
    // Only the start is compared, since the rest is detail about the particular failure. If the
    // "error" key were absent, value() would give an empty string and the match would fail without
    // throwing.
    EXPECT_THAT(got->config_file_error->value("error", ""), ::testing::StartsWith(c.reason));
  }
}

TEST_F(CollectionTest, UnknownIdAndDelete) {
  auto unknown = service_->GetCollection("6f1c1c1e-0000-4000-8000-000000000000");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "collection with id 6f1c1c1e-0000-4000-8000-000000000000 not found");
  // Deleting an ID that is not stored counts as success, whereas reading the same ID is an error.
  EXPECT_TRUE(service_->DeleteCollection("6f1c1c1e-0000-4000-8000-000000000000").ok());

  const std::string a = Folder("a");
  const std::string b = Folder("b");
  ASSERT_TRUE(service_->CreateCollection(a, "A").ok());
  ASSERT_TRUE(service_->CreateCollection(b, "B").ok());
  ASSERT_TRUE(service_->DeleteAllCollections().ok());
  EXPECT_TRUE(service_->GetCollections()->empty());
  // Deleting takes away the database entries only; the users' folders keep their configuration
  // files.
  EXPECT_TRUE(fs::exists(a + "/collection.zorv.yaml"));
  EXPECT_TRUE(fs::exists(b + "/collection.zorv.yaml"));
}

TEST_F(CollectionTest, RenameKeepsEveryOtherKey) {
  const std::string dir = Folder("renamed");
  // The file starts out with the .yml ending, yet the result is read from .yaml below: both
  // endings are recognised, and the renamed text is saved under .yaml.
  WriteFileText(dir + "/collection.zorv.yml",
                "kind: Collection\nversion: collection.testingclient.zorv/v1\n"
                "metadata:\n  name: Old\n  description: the orders\n  tags: [a, b]\n"
                "spec:\n  globals:\n    - key: host\n      value: localhost\n"
                "  environments:\n    - id: dev\n      name: Development\n      isDefault: true\n");
  auto id = service_->CreateCollection(dir, "ignored");
  ASSERT_TRUE(id.ok()) << id.error().message();
  // The last argument asks for the file to be changed as well as the stored name; with false only
  // the stored name changes.
  ASSERT_TRUE(service_->RenameCollection(*id, "New", true).ok());
  const std::string written = ReadFileText(dir + "/collection.zorv.yaml");
  // Keys, values and their order survive, but layout does not: two-space indents become four, the
  // inline `[a, b]` becomes a block list, and the header line is added.
  EXPECT_EQ(written, kHeader +
                         "kind: Collection\nversion: collection.testingclient.zorv/v1\nmetadata:\n    name: New\n"
                         "    description: the orders\n    tags:\n        - a\n        - b\nspec:\n    globals:\n"
                         "        - key: host\n          value: localhost\n    environments:\n        - id: dev\n"
                         "          name: Development\n          isDefault: true\n");
  EXPECT_EQ(service_->GetCollection(*id)->storage_info.last_valid_name, "New");
  // Reads the result back through the schema check, so the rewritten file is shown to be a valid
  // configuration as well as the expected text.
  auto config = files_.GetCollection(dir);
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ(config->spec.globals[0].value, "localhost");
}

// The configuration file under a link is saved as a manifest is: through a
// link that stays inside the folder, never through one that leads out.
TEST_F(CollectionTest, RenameSavesThroughALinkInsideTheFolderOnly) {
  const std::string dir = Folder("linked");
  auto id = service_->CreateCollection(dir, "Old");
  ASSERT_TRUE(id.ok()) << id.error().message();
  const std::string config = dir + "/collection.zorv.yaml";
  fs::rename(config, dir + "/kept.yaml");
  // The target is relative, so it resolves within the collection folder, where the real file now
  // sits as kept.yaml.
  fs::create_symlink("kept.yaml", config);
  ASSERT_TRUE(service_->RenameCollection(*id, "New", true).ok());
  // read_symlink throws for anything but a link, so this also shows that saving changed the target
  // and did not put a plain file in the link's place.
  EXPECT_EQ(fs::read_symlink(config), "kept.yaml");
  EXPECT_THAT(ReadFileText(dir + "/kept.yaml"), HasSubstr("name: New"));

  // The folder "outside" lies beside "linked" under the same root, so being in the temporary root
  // is not enough: the link must stay within the collection's own folder.
  const std::string outside = Folder("outside") + "/collection.zorv.yaml";
  fs::rename(dir + "/kept.yaml", outside);
  // Removes the link itself, which dangles by now because its target was moved on the line before.
  fs::remove(config);
  fs::create_symlink(outside, config);
  auto refused = service_->RenameCollection(*id, "Next", true);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message(), HasSubstr("passes through a link that leads outside the collection folder"));
  EXPECT_EQ(fs::read_symlink(config), outside);
  // The name is still the one from the first rename, so the refused call did not write "Next"
  // through the link.
  EXPECT_THAT(ReadFileText(outside), HasSubstr("name: New"));
}

TEST_F(CollectionTest, RenameOfAnInvalidFileFailsUnlessOnlyStored) {
  const std::string dir = Folder("invalid");
  auto id = service_->CreateCollection(dir, "Valid");
  ASSERT_TRUE(id.ok());
  // This parses as YAML but has no version and carries an unknown `extra` key, so updating the
  // file must fail.
  WriteFileText(dir + "/collection.zorv.yaml", "kind: Collection\nmetadata: {name: x, extra: 1}\n");
  auto with_file = service_->RenameCollection(*id, "Next", true);
  ASSERT_FALSE(with_file.ok());
  EXPECT_THAT(with_file.error().message(), HasSubstr("failed to update collection config file: "));
  // The stored name must not run ahead of the file: when the file update fails, the database keeps
  // "Valid".
  EXPECT_EQ(service_->GetCollection(*id)->storage_info.last_valid_name, "Valid");
  // With false the broken file does not stand in the way, so the same name that was just refused
  // is now stored.
  EXPECT_TRUE(service_->RenameCollection(*id, "Next", false).ok());
  EXPECT_EQ(service_->GetCollection(*id)->storage_info.last_valid_name, "Next");
  EXPECT_EQ(service_->RenameCollection(*id, "", false).error().message(), "collection name cannot be empty");
}

// These calls use the file service alone, without a database. A relative path is refused by each
// of them, and CheckDirForCollection words its error differently from the other four.
TEST(CollectionFileServiceTest, RelativeFoldersAreRefused) {
  FileLocks file_locks;
  CollectionFileService files{platform::Env::Default(), logging::Logger(), platform::UnrecordedTempFiles(),
                              file_locks};
  EXPECT_EQ(files.CheckDirForCollection("rel/dir").error().message(), "path must be absolute: rel/dir");
  EXPECT_EQ(files.DirContainsCollection("rel/dir").error().message(), "directory rel/dir is not an absolute path");
  EXPECT_EQ(files.GetCollection("rel/dir").error().message(), "directory rel/dir is not an absolute path");
  EXPECT_EQ(files.UpdateCollectionName("rel/dir", "x").error().message(), "directory rel/dir is not an absolute path");
  EXPECT_EQ(files.CreateNewCollectionConfigInDirIfNotExists("rel/dir", "x").error().message(),
            "directory rel/dir is not an absolute path");
}

TEST(CollectionFileServiceTest, CheckReadsTheNameWithoutTheSchema) {
  testsupport::TempDir dir;
  FileLocks file_locks;
  CollectionFileService files{platform::Env::Default(), logging::Logger(), platform::UnrecordedTempFiles(),
                              file_locks};
  // A folder without a configuration file is a normal answer with exists set to false, not an
  // error.
  EXPECT_FALSE(files.CheckDirForCollection(dir.path())->exists);
  // One file, two answers: the quick check still finds the name "Odd", while GetCollection refuses
  // the file, which lacks a version and has an unknown key.
  WriteFileText(dir.Join("collection.zorv.yaml"), "kind: Collection\nmetadata: {name: Odd, unknown: 1}\n");
  auto check = files.CheckDirForCollection(dir.path());
  EXPECT_TRUE(check->exists);
  EXPECT_EQ(check->name, "Odd");
  EXPECT_THAT(files.GetCollection(dir.path()).error().message(),
              HasSubstr("collection config schema validation failed in " + dir.Join("collection.zorv.yaml")));
  WriteFileText(dir.Join("collection.zorv.yaml"), "kind: [\n");
  check = files.CheckDirForCollection(dir.path());
  // Text that cannot be parsed still counts as an existing file, only with an empty name, so
  // callers can tell a broken file from an absent one.
  EXPECT_TRUE(check->exists);
  EXPECT_EQ(check->name, "");
}

TEST(CollectionConfigSchema, Rules) {
  // Valid in everything but the spec that each case appends, so a refusal can only come from that
  // spec.
  const std::string base = "kind: Collection\nversion: collection.testingclient.zorv/v1\nmetadata: {name: x}\n";
  struct Case {
    std::string spec;
    bool valid;
  };
  // The refused specs are, in order: an ID with a capital letter, an ID of 51 letters, a number
  // where a global's value must be text, a global without a value, and an unknown key.
  const Case cases[] = {
      {"spec: {}\n", true},
      {"spec: {environments: [{id: dev_env, name: Dev, globals: {a: b}}]}\n", true},
      {"spec: {environments: [{id: Dev, name: Dev}]}\n", false},
      {"spec: {environments: [{id: " + std::string(51, 'a') + ", name: Dev}]}\n", false},
      {"spec: {environments: [{id: dev, name: Dev, globals: {a: 1}}]}\n", false},
      {"spec: {globals: [{key: a}]}\n", false},
      {"spec: {other: 1}\n", false},
  };
  for (const Case& c : cases) {
    auto config = ValidateAndUnmarshalCollectionConfig(base + c.spec);
    // The error is asked for only when there is one, since a valid result has none to print.
    EXPECT_EQ(config.ok(), c.valid) << c.spec << (config.ok() ? "" : config.error().message());
  }
}

// The conflict (answered 409) is told by its kind: its text under another
// kind, or inside a failure that wraps it, is not the conflict.
TEST(CollectionConflictTest, DecidesOnTheKindNotTheText) {
  // All three errors carry this same text, so only their kind and the wrapping can tell the cases
  // apart.
  const std::string text(kCollectionConflict);
  const struct {
    const char* name;
    base::Error error;
    bool want;
  } cases[] = {
      {"already exists", base::Error(text, base::ErrorKind::kAlreadyExists), true},
      {"the text under another kind", base::Error(text, base::ErrorKind::kFailedPrecondition), false},
      {"a failure that wraps it",
       base::Error::Wrap("could not create collection", base::Error(text, base::ErrorKind::kAlreadyExists)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCollectionConflict(c.error), c.want) << c.name;
}

}  // namespace
}  // namespace zorv::testingclient
