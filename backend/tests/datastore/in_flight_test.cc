// The records of work in flight, over a real database file, and the removal
// of the temporary files an earlier process left.
#include "datastore/in_flight.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/temp_dir.h"

namespace zorv::datastore {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs InFlightWork over a real database in one temporary folder and keeps the files it tracks in
// another. Both folders last through Reopen, so whatever a test reads after it came from disk.
class InFlightWorkTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }

  // Closes the database and opens it again, as a new process would.
  void Reopen() {
    // InFlightWork was built on a reference to the database, so it goes first. The database has to
    // be gone too before Open runs on the same folder, because an open one holds the file.
    in_flight_.reset();
    db_.reset();
    auto db = SqliteDatastore::Open(db_dir_.path(), logging::Logger());
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_ = std::move(db.value());
    in_flight_ = std::make_unique<InFlightWork>(*db_, logging::Logger());
  }

  // Reduces the records to their IDs, in the order they are handed out. A failed read gives an
  // empty list but also fails the test, so it cannot pass for "nothing in flight".
  std::vector<std::string> ObjectChangeIds() {
    auto changes = in_flight_->ObjectChanges();
    EXPECT_TRUE(changes.ok());
    std::vector<std::string> ids;
    if (changes.ok()) {
      for (const UnfinishedObjectChange& change : *changes) ids.push_back(change.id);
    }
    return ids;
  }

  std::vector<fs::path> TempFiles() {
    auto paths = in_flight_->TempFiles();
    EXPECT_TRUE(paths.ok());
    return paths.ok() ? *paths : std::vector<fs::path>{};
  }

  // Members are destroyed in reverse order: the records, then the database, and only then the
  // folders they work in.
  testsupport::TempDir db_dir_;
  testsupport::TempDir files_;
  std::unique_ptr<SqliteDatastore> db_;
  std::unique_ptr<InFlightWork> in_flight_;
};

TEST_F(InFlightWorkTest, RecordsOutliveTheProcessUntilStruckOff) {
  // The fields are ID, connection, bucket, object name, new chunk set and replaced chunk set. A
  // put has its new chunk set as its ID, a first put replaces nothing, and a delete has only a
  // replaced set.
  const UnfinishedObjectChange put{"NUID1", "conn-1", "files", "a.bin", "NUID1", "OLDNUID"};
  const UnfinishedObjectChange first_put{"NUID2", "conn-2", "media", "dir/b.bin", "NUID2", ""};
  // Two deletes of one object at once are two records.
  const UnfinishedObjectChange delete_one{"DELETE1", "conn-1", "files", "c.bin", "", "CNUID"};
  const UnfinishedObjectChange delete_two{"DELETE2", "conn-1", "files", "c.bin", "", "CNUID"};
  for (const UnfinishedObjectChange& change : {put, first_put, delete_one, delete_two}) {
    ASSERT_TRUE(in_flight_->AddObjectChange(change).ok()) << change.id;
  }
  ASSERT_TRUE(in_flight_->Note(files_.Join(".a.part")).ok());
  ASSERT_TRUE(in_flight_->Note(files_.Join(".b.part")).ok());

  Reopen();
  auto changes = in_flight_->ObjectChanges();
  ASSERT_TRUE(changes.ok());
  ASSERT_EQ(changes->size(), 4u);
  // Records come back sorted by ID, not in the order they were added: DELETE1, DELETE2, NUID1,
  // NUID2. So index 2 is the put and index 3 the first put.
  const UnfinishedObjectChange& read = (*changes)[2];
  EXPECT_EQ(read.id, "NUID1");
  EXPECT_EQ(read.connection_id, "conn-1");
  EXPECT_EQ(read.bucket, "files");
  EXPECT_EQ(read.object_name, "a.bin");
  EXPECT_EQ(read.nuid, "NUID1");
  EXPECT_EQ(read.replaced_nuid, "OLDNUID");
  EXPECT_EQ((*changes)[3].replaced_nuid, "");
  EXPECT_EQ((*changes)[0].nuid, "");
  EXPECT_EQ((*changes)[0].replaced_nuid, "CNUID");
  EXPECT_THAT(TempFiles(), ElementsAre(fs::path(files_.Join(".a.part")), fs::path(files_.Join(".b.part"))));

  // DELETE1 and DELETE2 differ in nothing but their ID, so striking off one must leave the other.
  ASSERT_TRUE(in_flight_->RemoveObjectChange("NUID1").ok());
  ASSERT_TRUE(in_flight_->RemoveObjectChange("DELETE1").ok());
  in_flight_->Forget(files_.Join(".a.part"));
  Reopen();
  EXPECT_THAT(ObjectChangeIds(), ElementsAre("DELETE2", "NUID2"));
  EXPECT_THAT(TempFiles(), ElementsAre(fs::path(files_.Join(".b.part"))));
}

// An upload written down by an earlier version of the backend: its record
// has no ID of its own and is known by its chunk set.
TEST_F(InFlightWorkTest, AnUploadRecordWithoutAnIdIsKnownByItsChunkSet) {
  // Writes straight into the nested buckets in_flight and uploads, past InFlightWork, because
  // AddObjectChange takes a record that has an ID. The key is the chunk set, and the JSON holds no
  // ID field.
  ASSERT_TRUE(db_->Update([](Tx& tx) -> base::Status {
                    auto root = tx.CreateBucketIfNotExists("in_flight");
                    if (!root.ok()) return root.error();
                    auto uploads = root->CreateBucketIfNotExists("uploads");
                    if (!uploads.ok()) return uploads.error();
                    return uploads->Put("OLDFORM", R"({"connection_id":"conn-1","bucket":"files",)"
                                                   R"("object_name":"a.bin","nuid":"OLDFORM","replaced_nuid":""})");
                  })
                  .ok());
  Reopen();
  auto changes = in_flight_->ObjectChanges();
  ASSERT_TRUE(changes.ok());
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].id, "OLDFORM");
  EXPECT_EQ((*changes)[0].nuid, "OLDFORM");
  // The ID made up for the old record must also find it again for removal, or it would come back
  // at each start.
  ASSERT_TRUE(in_flight_->RemoveObjectChange((*changes)[0].id).ok());
  EXPECT_THAT(ObjectChangeIds(), IsEmpty());
}

// With nothing recorded yet, reads must give empty lists and not errors, and striking off an
// unknown ID counts as success.
TEST_F(InFlightWorkTest, AnEmptyDatabaseHoldsNothingInFlight) {
  EXPECT_THAT(ObjectChangeIds(), IsEmpty());
  EXPECT_THAT(TempFiles(), IsEmpty());
  EXPECT_TRUE(in_flight_->RemoveObjectChange("NUID").ok());
  in_flight_->Forget(files_.Join("x"));
}

// Only what was written down is removed, and only a regular file: whatever
// else has the name now is not the backend's.
TEST_F(InFlightWorkTest, OnlyTemporaryFilesWrittenDownAreRemovedAtTheNextStart) {
  // The link's target lies in a folder of its own, so its text shows at the end whether removal
  // followed the link.
  testsupport::TempDir elsewhere;
  const std::string outside = elsewhere.Join("target.txt");
  testsupport::WriteFileText(outside, "not ours");

  struct Case {
    std::string name;
    bool written_down;
    enum { kFile, kFolder, kLink, kNothing } what;
    bool stays;
  };
  const Case cases[] = {
      {".a.yaml.tmp-0b6f1a52-3c1d-4e8a-9f3e-2a7b5c4d6e8f", true, Case::kFile, false},
      {".zorv-download-Ab3.part", true, Case::kFile, false},
      {".zorv-download-Gone.part", true, Case::kNothing, false},
      {".zorv-download-Folder.part", true, Case::kFolder, true},
      {".zorv-download-Link.part", true, Case::kLink, true},
      {".b.yaml.tmp-1c7f2b63-4d2e-4f9b-8a4f-3b8c6d5e7f90", false, Case::kFile, true},
      {".zorv-download-Theirs.part", false, Case::kFile, true},
  };
  for (const Case& c : cases) {
    const std::string path = files_.Join(c.name);
    if (c.written_down) ASSERT_TRUE(in_flight_->Note(path).ok());
    switch (c.what) {
      case Case::kFile:
        testsupport::WriteFileText(path, "partial");
        break;
      case Case::kFolder:
        fs::create_directory(path);
        break;
      case Case::kLink:
        fs::create_symlink(outside, path);
        break;
      case Case::kNothing:
        break;
    }
  }

  // The new InFlightWork has only the list in the database to go by, as after a restart.
  Reopen();
  in_flight_->RemoveLeftoverTempFiles(platform::Env::Default());
  for (const Case& c : cases) {
    // symlink_status looks at the link itself, so this asks whether the link is still there and
    // not whether its target is.
    const bool exists = fs::exists(fs::symlink_status(files_.Join(c.name)));
    EXPECT_EQ(exists, c.stays && c.what != Case::kNothing) << c.name;
  }
  EXPECT_EQ(testsupport::ReadFileText(outside), "not ours");
  // The list ends up empty although the folder and the link stay on disk: an entry that is left
  // alone is struck off as well, as is one whose file had already gone.
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// A staging folder keeps what the next start needs to finish it; one that
// cannot be finished now (a user's entry with nowhere to go) stays written
// down, one finished is struck off.
TEST_F(InFlightWorkTest, StagingFoldersOutliveTheProcessUntilFinished) {
  // Neither target exists on disk. The first record is marked as moved aside, so its staging
  // folder can take the place of ORDERS; the second is not, so there is nothing to put back at
  // GONE.
  const fs::path target = files_.Join("ORDERS");
  const platform::StagedFolder finished{files_.Join(".zorv-staging-a"), target, {"data.bin", "meta.json"}, true};
  const platform::StagedFolder stuck{files_.Join(".zorv-staging-b"), files_.Join("GONE"), {"data.bin"}, false};
  for (const platform::StagedFolder& folder : {finished, stuck}) {
    ASSERT_TRUE(in_flight_->NoteFolder(folder).ok());
    fs::create_directories(folder.staging);
    testsupport::WriteFileText(folder.staging / "data.bin", "data");
  }
  // This name is not in the record's file list, which makes it the user's: it must survive, and
  // the staging folder with it.
  testsupport::WriteFileText(stuck.staging / "notes.txt", "the user's");

  Reopen();
  auto folders = in_flight_->StagedFolders();
  ASSERT_TRUE(folders.ok());
  ASSERT_EQ(folders->size(), 2u);
  const platform::StagedFolder& read = (*folders)[0];
  EXPECT_EQ(read.staging, finished.staging);
  EXPECT_EQ(read.target, target);
  EXPECT_THAT(read.files, ElementsAre("data.bin", "meta.json"));
  EXPECT_TRUE(read.moved_aside);
  EXPECT_FALSE((*folders)[1].moved_aside);

  // The folder moved aside goes back in the missing target's place.
  in_flight_->FinishLeftoverFolders(platform::Env::Default());
  EXPECT_EQ(testsupport::ReadFileText(target / "data.bin"), "data");
  EXPECT_FALSE(fs::exists(finished.staging));
  EXPECT_EQ(testsupport::ReadFileText(stuck.staging / "notes.txt"), "the user's");
  // The listed data.bin goes while notes.txt holds the folder in place. That is why one record,
  // this one, is left after the next Reopen.
  EXPECT_FALSE(fs::exists(stuck.staging / "data.bin"));
  Reopen();
  folders = in_flight_->StagedFolders();
  ASSERT_TRUE(folders.ok());
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ((*folders)[0].staging, stuck.staging);
  // A folder's record is struck off by its staging path, not by its target.
  in_flight_->ForgetFolder(stuck.staging);
  EXPECT_THAT(*in_flight_->StagedFolders(), IsEmpty());
}

}  // namespace
}  // namespace zorv::datastore
