// Paths inside a collection, the file inspector, the listing with its cache
// and the manifest creator, over real folders.
#include "testingclient/collection_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "datastore/datastore.h"
#include "platform/env.h"
#include "platform/temp_files.h"
#include "support/temp_dir.h"
#include "testingclient/collection_path.h"
#include "testingclient/collection_service.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

// Exercises the collection code on real temporary folders, from resolving a relative path through
// classifying a file to listing a folder and creating a manifest. CollectionFolder provides a
// collection and a neighbour folder, which path and inspector tests use directly. ScannerTest adds
// a database and the services, and registers the folder as a collection; its id is what Scan and
// CreateManifest take. Registering also leaves a .gitignore and a collection.zorv.yaml in the
// folder, so listings include both.
const char* kValidPublish =
    "kind: Publish\nversion: manifest.testingclient.zorv/v1\nmetadata: {name: Orders publisher}\n"
    "spec:\n  subject: {fromString: orders.new}\n  data: {fromString: hello}\n";

// A collection folder with a folder beside it that paths must not reach.
class CollectionFolder : public ::testing::Test {
 protected:
  // The neighbour file exists and has a manifest's kind, so when a path to it is refused, the
  // reason is where it lies and not that it is missing.
  void SetUp() override {
    fs::create_directories(collection_);
    fs::create_directories(outside_);
    WriteFileText(outside_ + "/secret.yaml", "kind: Publish\n");
  }

  // Declared first because the two paths below are built from it when the fixture is constructed.
  testsupport::TempDir root_;
  const std::string collection_ = root_.Join("collection");
  const std::string outside_ = root_.Join("outside");
};

// What decides is where a path ends up, not how it is written: dots and links are fine as long as
// they stay inside, even a link with an absolute target. A path that does not exist yet is allowed
// too, since new files are resolved the same way.
TEST_F(CollectionFolder, PathConfinement) {
  fs::create_directories(collection_ + "/sub");
  WriteFileText(collection_ + "/sub/inside.yaml", "x");
  fs::create_symlink(outside_, collection_ + "/link-out");
  fs::create_symlink(outside_ + "/secret.yaml", collection_ + "/file-link-out");
  // The target is relative to the link's own folder, so this one leads to the collection's sub
  // folder.
  fs::create_symlink("sub", collection_ + "/link-in");
  fs::create_symlink(collection_ + "/sub/inside.yaml", collection_ + "/absolute-link-in");
  struct Case {
    const char* path;
    bool allowed;
    const char* refusal;
  };
  const Case cases[] = {
      {"sub/inside.yaml", true, ""},
      {"sub/../sub/inside.yaml", true, ""},
      {"new/folder/file.yaml", true, ""},
      {"link-in/inside.yaml", true, ""},
      {"absolute-link-in", true, ""},
      {"/etc/passwd", false, "is absolute"},
      {"../outside/secret.yaml", false, "leads outside the collection folder"},
      {"sub/../../outside/secret.yaml", false, "leads outside the collection folder"},
      {"link-out/secret.yaml", false, "passes through a link that leads outside"},
      {"file-link-out", false, "passes through a link that leads outside"},
      {"link-out", false, "passes through a link that leads outside"},
  };
  for (const Case& c : cases) {
    auto resolved = ResolveInside(platform::Env::Default(), collection_, c.path);
    EXPECT_EQ(resolved.ok(), c.allowed) << c.path;
    // Only a failed result has an error to read, so the refusal text is checked for rejected paths
    // alone.
    if (!resolved.ok()) EXPECT_THAT(resolved.error().message(), HasSubstr(c.refusal)) << c.path;
  }
  // Taken as itself, a final link is inside; the folder part still counts.
  EXPECT_TRUE(ResolveInside(platform::Env::Default(), collection_, "file-link-out", FinalLink::kKeepLink).ok());
  EXPECT_FALSE(ResolveInside(platform::Env::Default(), collection_, "link-out/secret.yaml", FinalLink::kKeepLink).ok());
}

// Relevance and validity are separate answers. broken.yaml is relevant although no kind could be
// read from it, while plain.yaml parses and counts as valid without being a manifest. Inspection
// itself succeeds for each of these files; what is wrong with one is reported in its node.
TEST_F(CollectionFolder, InspectClassifiesFiles) {
  WriteFileText(collection_ + "/valid.yaml", kValidPublish);
  WriteFileText(collection_ + "/invalid.yml", "kind: Publish\nversion: nope\n");
  WriteFileText(collection_ + "/broken.yaml", "kind: Publish\n  bad: [\n");
  WriteFileText(collection_ + "/notes.txt", "");
  WriteFileText(collection_ + "/empty.yaml", "");
  WriteFileText(collection_ + "/plain.yaml", "a: 1\n");
  // The explicit length of 15 keeps the final NUL, at which a plain C string would end. That byte
  // makes the file binary and so not editable.
  WriteFileText(collection_ + "/binary.yaml", std::string("kind: Publish\n\0", 15));
  WriteFileText(collection_ + "/COLLECTION.ZORV.YAML",
                "kind: Collection\nversion: collection.testingclient.zorv/v1\nmetadata: {name: c}\nspec: {}\n");
  // One byte more than is read for classification, so the content is not looked at.
  WriteFileText(collection_ + "/large.yaml", std::string(kMaxRelevanceReadBytes + 1, 'a'));
  // The text in front is 15 bytes long, so the file has exactly kMaxRelevanceReadBytes bytes.
  WriteFileText(collection_ + "/at-limit.yaml", "kind: Publish\n#" + std::string(kMaxRelevanceReadBytes - 15, 'a'));
  fs::create_symlink(outside_ + "/secret.yaml", collection_ + "/file-link-out.yaml");

  struct Case {
    const char* path;
    bool editable, relevant, valid;
    const char* kind;
    const char* error_start;
    const char* name;
  };
  const Case cases[] = {
      {"valid.yaml", true, true, true, "Publish", "", "Orders publisher"},
      {"invalid.yml", true, true, false, "Publish", "/", "invalid.yml"},
      {"broken.yaml", true, true, false, "", "yaml parsing failed: ", "broken.yaml"},
      {"notes.txt", true, false, false, "", "", "notes.txt"},
      {"empty.yaml", true, false, true, "", "", "empty.yaml"},
      {"plain.yaml", true, false, true, "", "", "plain.yaml"},
      {"binary.yaml", false, false, false, "", "", "binary.yaml"},
      {"COLLECTION.ZORV.YAML", true, true, true, "Collection", "", "COLLECTION.ZORV.YAML"},
      {"large.yaml", true, false, false, "", "file is too large", "large.yaml"},
      // Exactly at the limit the file is still read (and is no valid manifest).
      {"at-limit.yaml", true, true, false, "Publish", "#: Missing required property", "at-limit.yaml"},
      {"file-link-out.yaml", false, false, false, "", "", "file-link-out.yaml"},
  };
  FileInspector inspector(platform::Env::Default());
  for (const Case& c : cases) {
    auto result = inspector.Inspect(collection_, c.path);
    ASSERT_TRUE(result.ok()) << c.path << result.error().message();
    ASSERT_EQ(result->type, "file");
    const FileNode& node = *result->file;
    EXPECT_EQ(node.is_editable_in_editor, c.editable) << c.path;
    EXPECT_EQ(node.is_relevant_file, c.relevant) << c.path;
    EXPECT_EQ(node.is_valid, c.valid) << c.path << node.validation_error;
    EXPECT_EQ(node.kind, c.kind) << c.path;
    EXPECT_THAT(node.validation_error, StartsWith(c.error_start)) << c.path;
    // The name comes from the metadata for the valid Publish manifest and is the file name in the
    // other rows, even for the collection file, whose metadata says c.
    EXPECT_EQ(node.name, c.name) << c.path;
    EXPECT_EQ(node.file_name, fs::path(c.path).filename().string());
    // The link that leads outside is reported under its own path in the collection, not under its
    // target's.
    EXPECT_EQ(node.absolute_path, collection_ + "/" + c.path);
  }
}

TEST_F(CollectionFolder, InspectFolderAndRefusals) {
  fs::create_directories(collection_ + "/a/b");
  fs::create_symlink(outside_, collection_ + "/link-out");
  FileInspector inspector(platform::Env::Default());
  auto dir = inspector.Inspect(collection_, "a/./b");
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir->type, "dir");
  EXPECT_EQ(dir->dir->name, "b");
  // The relative path is returned as it was given, while the absolute one is normalized.
  EXPECT_EQ(dir->dir->relative_path, "a/./b");
  EXPECT_EQ(dir->dir->absolute_path, collection_ + "/a/b");
  // All three spellings mean the collection folder itself, which cannot be inspected; "a/.." gets
  // there only after normalizing.
  for (const char* empty : {"", ".", "a/.."}) {
    EXPECT_EQ(inspector.Inspect(collection_, empty).error().message(), "relative path cannot be empty") << empty;
  }
  // A path that leads outside and one that does not exist fail with the same opening words, so a
  // caller that shows this text needs no separate case.
  for (const char* refused : {"../outside/secret.yaml", "link-out/secret.yaml", "/etc/passwd", "missing.yaml"}) {
    auto result = inspector.Inspect(collection_, refused);
    ASSERT_FALSE(result.ok()) << refused;
    EXPECT_THAT(result.error().message(), StartsWith("failed to stat path '" + std::string(refused) + "': "));
  }
  // The kind survives the added text, so callers can still recognize a missing file without
  // reading the message.
  EXPECT_TRUE(inspector.Inspect(collection_, "missing.yaml").error().Is(base::ErrorKind::kNotFound));
}

// Puts the services together over a real database in a folder of its own, so that the database
// files never appear in a listing of the collection.
class ScannerTest : public CollectionFolder {
 protected:
  void SetUp() override {
    // The base class has to go first, because CreateCollection below needs the folder to exist.
    CollectionFolder::SetUp();
    auto db = datastore::SqliteDatastore::Open(db_dir_.path(), logging::Logger());
    // A fatal failure during SetUp makes the test framework skip the test body, so no test runs
    // with null services.
    ASSERT_TRUE(db.ok());
    db_ = std::move(*db);
    storage_ = std::make_unique<DatastoreCollectionStorage>(*db_);
    collections_ = std::make_unique<CollectionService>(platform::Env::Default(), *storage_, files_, logging::Logger());
    scanner_ = std::make_unique<DirScanner>(platform::Env::Default(), 4, *collections_, inspector_);
    creator_ = std::make_unique<ManifestCreatorService>(logging::Logger(), files_, *collections_);
    auto id = collections_->CreateCollection(collection_, "Scanned");
    ASSERT_TRUE(id.ok());
    id_ = *id;
  }

  // Moves the modification time of a file one hour on.
  void Touch(const std::string& path) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The access time is kept. A whole hour is visible even on file systems with coarse time
    // stamps, where writing the file again at once might leave the time unchanged.
    struct utimbuf times {
      info.st_atime, info.st_mtime + 3600
    };
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }

  // Members are destroyed in reverse order, so the scanner and services go first, then the
  // database, and last the folder that holds its files. A new member belongs below whatever it
  // uses.
  testsupport::TempDir db_dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  FileLocks file_locks_;
  CollectionFileService files_{platform::Env::Default(), logging::Logger(), platform::UnrecordedTempFiles(),
                               file_locks_};
  std::unique_ptr<DatastoreCollectionStorage> storage_;
  std::unique_ptr<CollectionService> collections_;
  FileInspector inspector_{platform::Env::Default()};
  std::unique_ptr<DirScanner> scanner_;
  std::unique_ptr<ManifestCreatorService> creator_;
  std::string id_;
};

TEST_F(ScannerTest, ListsOneLevelAndReusesTheCacheUntilTheModificationTimeMoves) {
  WriteFileText(collection_ + "/a.yaml", kValidPublish);
  WriteFileText(collection_ + "/b.txt", "notes");
  fs::create_directories(collection_ + "/sub/deeper");
  WriteFileText(collection_ + "/sub/c.yaml", kValidPublish);

  auto first = scanner_->Scan(id_, "");
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_EQ(first->folders.size(), 1u);
  EXPECT_EQ(first->folders[0].relative_path, "sub");
  EXPECT_EQ(first->files.size(), 4u);  // a.yaml, b.txt, .gitignore, collection.zorv.yaml
  // Only the files of this level are inspected: sub is listed without an inspection, and
  // sub/c.yaml is not reached.
  EXPECT_EQ(scanner_->inspections(), 4u);

  auto second = scanner_->Scan(id_, "");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->files.size(), 4u);
  // Nothing has changed, so all four nodes come from the cache.
  EXPECT_EQ(scanner_->inspections(), 4u);

  // Only the time moves and the content stays the same, which shows that the cache goes by the
  // modification time.
  Touch(collection_ + "/a.yaml");
  ASSERT_TRUE(scanner_->Scan(id_, "").ok());
  // One more than before: the touched file is inspected again, the other three are not.
  EXPECT_EQ(scanner_->inspections(), 5u);

  auto nested = scanner_->Scan(id_, "sub");
  ASSERT_TRUE(nested.ok());
  ASSERT_EQ(nested->files.size(), 1u);
  // Paths stay relative to the collection and not to the folder the scan began in, so they can be
  // passed to Scan again.
  EXPECT_EQ(nested->files[0].relative_path, "sub/c.yaml");
  EXPECT_EQ(nested->folders[0].relative_path, "sub/deeper");

  // Starting at a file is no error, but there is nothing beneath it, so the contents are empty.
  auto file = scanner_->Scan(id_, "a.yaml");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(ContentsToJson(*file).dump(), "{}");
}

// A save or a download in progress has a temporary file in the folder; the
// listing shows neither, but does show the user's own hidden files.
TEST_F(ScannerTest, TheBackendsFilesInProgressAreNotListed) {
  WriteFileText(collection_ + "/a.yaml", kValidPublish);
  // The temporary names come from the platform functions themselves, so the test follows if their
  // pattern changes.
  WriteFileText(platform::ReplacementTempPath(collection_ + "/a.yaml").string(), "partial");
  WriteFileText(platform::DownloadTempPath(collection_ + "/big.bin", "Ab3xYz").string(), "partial");
  // Begins with a dot too, so leaving out all hidden files would be the wrong filter.
  WriteFileText(collection_ + "/.env.yaml", "mine");

  auto listed = scanner_->Scan(id_, "");
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  std::vector<std::string> names;
  for (const FileNode& node : listed->files) names.push_back(node.file_name);
  // A directory yields its entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ::testing::ElementsAre(".env.yaml", ".gitignore", "a.yaml", "collection.zorv.yaml"));
}

// Named pipes (made here with mkfifo) and other files that are not regular
// are refused before anything opens them, wherever a collection's file is
// read: without a writer, opening or reading a pipe would never return.
TEST_F(ScannerTest, PipesAreNeverOpened) {
  ASSERT_EQ(mkfifo((collection_ + "/pipe.yaml").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((collection_ + "/pipe.txt").c_str(), 0600), 0);
  // The link and its target both lie inside the collection, so path confinement lets it through
  // and the type of the target has to be checked.
  fs::create_symlink("pipe.yaml", collection_ + "/link-to-pipe.yaml");

  struct Case {
    const char* path;
    const char* read_error;
  };
  const Case cases[] = {
      {"pipe.yaml", "path \"pipe.yaml\" is not a regular file"},
      {"pipe.txt", "path \"pipe.txt\" is not a regular file"},
      {"link-to-pipe.yaml", "path \"link-to-pipe.yaml\" is not a regular file"},
  };
  for (const Case& c : cases) {
    auto read = ReadFileInside(platform::Env::Default(), collection_, c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.error().message(), c.read_error);
    // Inspecting succeeds where reading fails: the pipe still gets a node, with every flag false,
    // so that it can be listed.
    auto inspected = inspector_.Inspect(collection_, c.path);
    ASSERT_TRUE(inspected.ok()) << c.path;
    EXPECT_EQ(inspected->type, "file");
    EXPECT_FALSE(inspected->file->is_editable_in_editor) << c.path;
    EXPECT_FALSE(inspected->file->is_relevant_file) << c.path;
    EXPECT_FALSE(inspected->file->is_valid) << c.path;
  }

  auto listed = scanner_->Scan(id_, "");
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  size_t pipes = 0;
  for (const FileNode& node : listed->files) {
    if (node.file_name.find("pipe") == std::string::npos) continue;
    ++pipes;
    EXPECT_FALSE(node.is_editable_in_editor) << node.file_name;
  }
  // Two pipes and the link to one of them.
  EXPECT_EQ(pipes, 3u);

  // The collection's own configuration file.
  fs::remove(collection_ + "/collection.zorv.yaml");
  ASSERT_EQ(mkfifo((collection_ + "/collection.zorv.yaml").c_str(), 0600), 0);
  auto config = files_.GetCollection(collection_);
  ASSERT_FALSE(config.ok());
  EXPECT_THAT(config.error().message(), HasSubstr("is not a regular file"));
  // This check reads the same configuration file, so it has to refuse the pipe as well and not
  // wait for a writer.
  auto checked = files_.CheckDirForCollection(collection_);
  ASSERT_FALSE(checked.ok());
  EXPECT_THAT(checked.error().message(), HasSubstr("is not a regular file"));
}

// Large manifests, generated here: a 12 MB list of three million entries
// (once minutes and gigabytes to list), a payload of 12 MB, and tens of
// thousands of schema errors. Each is classified, and the listing ends.
TEST_F(ScannerTest, LargeFilesAreListedWithinTheDocumentLimits) {
  const std::string head = "kind: Publish\nversion: manifest.testingclient.zorv/v1\nmetadata:\n  name: big\n";
  std::string huge_list = head + "  tags:\n";
  for (int i = 0; i < 3'000'000; ++i) huge_list += "  - a\n";
  // The payload is one long scalar, so the document has few nodes despite its 12000000 characters
  // and stays valid.
  std::string long_payload = head + "spec:\n  subject: {fromString: a.b}\n  data:\n    fromString: \"" +
                             std::string(12'000'000, 'p') + "\"\n";
  std::string many_errors = head + "spec:\n  subject: {fromString: a.b}\n  data: {fromString: x}\n  headers:\n";
  // Each entry is a number where the schema does not accept one. At 40000 entries the document is
  // still below the limit of 50000 nodes, so it is parsed and gets as far as the schema check.
  for (int i = 0; i < 40'000; ++i) many_errors += "  - 1\n";
  WriteFileText(collection_ + "/huge-list.yaml", huge_list);
  WriteFileText(collection_ + "/long-payload.yaml", long_payload);
  WriteFileText(collection_ + "/many-errors.yaml", many_errors);

  auto listed = scanner_->Scan(id_, "");
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  std::map<std::string, FileNode> by_name;
  for (const FileNode& node : listed->files) by_name[node.file_name] = node;
  ASSERT_EQ(by_name.count("huge-list.yaml"), 1u);
  EXPECT_FALSE(by_name["huge-list.yaml"].is_valid);
  EXPECT_THAT(by_name["huge-list.yaml"].validation_error,
              StartsWith("yaml parsing failed: yaml: line 49995: document holds more than 50000 nodes"));
  EXPECT_TRUE(by_name["long-payload.yaml"].is_valid) << by_name["long-payload.yaml"].validation_error;
  EXPECT_EQ(by_name["long-payload.yaml"].name, "big");
  EXPECT_FALSE(by_name["many-errors.yaml"].is_valid);
  // One message per refused header, each at its own place, in order.
  const std::string& errors = by_name["many-errors.yaml"].validation_error;
  EXPECT_THAT(errors, StartsWith("/spec/headers/0: "));
  EXPECT_THAT(errors, HasSubstr("; /spec/headers/39999: "));
  // Starts at 1 because separators stand between messages, one fewer than there are messages.
  size_t messages = 1;
  for (size_t at = errors.find("; "); at != std::string::npos; at = errors.find("; ", at + 2)) ++messages;
  EXPECT_EQ(messages, 40'000u);
}

// A path that leads outside, whether by dots, by a link or by being absolute, fails with the same
// opening words as a missing one.
TEST_F(ScannerTest, StartPathOutsideOrMissingFails) {
  fs::create_symlink(outside_, collection_ + "/link-out");
  for (const char* path : {"../outside", "link-out", "missing", "/etc"}) {
    auto result = scanner_->Scan(id_, path);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_THAT(result.error().message(),
                StartsWith("start path '" + std::string(path) + "' not found or inaccessible in collection '"));
  }
  // An id that was never registered fails before any path matters.
  EXPECT_FALSE(scanner_->Scan("00000000-0000-4000-8000-000000000000", "").ok());
}

TEST_F(ScannerTest, CreateManifestWritesAnEmptyManifestAndNeverReplaces) {
  struct Case {
    const char* kind;
    const char* spec;
  };
  const Case cases[] = {
      {"Publish", "spec:\n    subject: {}\n    count: 0\n    data: {}\n"},
      {"Request", "spec:\n    subject: {}\n    timeout: \"\"\n    data: {}\n"},
      {"Subscribe", "spec:\n    subject: {}\n"},
  };
  for (const Case& c : cases) {
    // The folder new does not exist before the first case, so CreateManifest has to make it.
    const std::string relative = std::string("new/") + c.kind + ".yaml";
    ASSERT_TRUE(creator_->CreateManifest(id_, relative, c.kind).ok()) << c.kind;
    // The whole text is compared, including the indentation by four spaces and the empty fields,
    // which differ by kind: only Publish has a count and only Request a timeout.
    EXPECT_EQ(ReadFileText(collection_ + "/" + relative),
              std::string("kind: ") + c.kind +
                  "\nversion: manifest.testingclient.zorv/v1\nmetadata:\n    name: \"\"\n" + c.spec);
  }
  WriteFileText(collection_ + "/kept.yaml", "mine");
  auto again = creator_->CreateManifest(id_, "kept.yaml", "Publish");
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error().message(), HasSubstr("already exists"));
  // The error alone would not show that the existing content survived.
  EXPECT_EQ(ReadFileText(collection_ + "/kept.yaml"), "mine");

  // Kinds are matched with their exact case, and a collection file cannot be created this way.
  EXPECT_EQ(creator_->CreateManifest(id_, "x.yaml", "publish").error().message(), "invalid kind: publish");
  EXPECT_EQ(creator_->CreateManifest(id_, "x.yaml", "Collection").error().message(), "invalid kind: Collection");
  auto outside = creator_->CreateManifest(id_, "../outside/x.yaml", "Publish");
  ASSERT_FALSE(outside.ok());
  // Checks the disk as well, since a refusal that came after writing would still return an error.
  EXPECT_FALSE(fs::exists(outside_ + "/x.yaml"));
}

}  // namespace
}  // namespace zorv::testingclient
