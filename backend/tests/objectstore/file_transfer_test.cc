// Files into a real store and objects into a real folder.
#include "objectstore/file_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "base/ascii.h"
#include "base/base64.h"
#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "objectstore/download_file.h"
#include "objectstore/names.h"
#include "objectstore/transfer_plan.h"
#include "platform/env.h"
#include "support/connected_services.h"
#include "support/nats_server_suite.h"
#include "support/temp_dir.h"
#include "support/object_store_client.h"

namespace zorv::objectstore {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WriteFileText;

// Fills the buffer from the index alone, so every run uses the same bytes. Byte 13 is (91 + 1) %
// 253 = 92 and byte 40 is (280 + 3) % 253 = 30. The i / 13 term stretches the pattern from a
// period of 253 bytes to 3289, which makes misplaced pieces of a file more likely to show in a
// comparison.
std::string FileBytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 13) % 253);
  return data;
}

// Gives each test an open store in a bucket of its own and a scratch folder for source files.
// Members are destroyed in reverse order of declaration, so store_ and client_ go before jsm_;
// keep that order when adding members.
class FileTransferTest : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override {
    auto direct =
        testsupport::ConnectObjectStoreClient(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
    ASSERT_TRUE(direct.ok()) << direct.error().message();
    jsm_ = std::move(direct->jsm);
    client_ = std::move(direct->client);
    // A test's name is a plain identifier, so it meets the bucket name rule, which refuses dots,
    // spaces, wildcards and slashes.
    bucket_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto store = client_->Create(StoreConfig{.bucket = bucket_});
    ASSERT_TRUE(store.ok()) << store.error().message();
    store_ = std::make_unique<ObjectStore>(*store);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an ASSERT in SetUp returned early, and client_ is still
    // null if connecting failed.
    if (client_) client_->Delete(bucket_).IgnoreError();  // the test's server goes with it
  }

  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::unique_ptr<ObjectStoreClient> client_;
  std::unique_ptr<ObjectStore> store_;
  std::string bucket_;
  TempDir dir_;
};

TEST_F(FileTransferTest, AFileRoundTripsThroughTheStore) {
  const std::string data = FileBytes(700000);
  WriteFileText(dir_.Join("source.bin"), data);
  EXPECT_EQ(ObjectNameForFile(dir_.Join("source.bin")), "source.bin");
  uint64_t uploaded = 0;
  auto put = UploadFile(*store_, dir_.Join("source.bin"), "reports/2024/a.bin",
                        TransferOptions{.on_progress = [&](uint64_t done) { uploaded = done; }});
  ASSERT_TRUE(put.ok()) << put.error().message();
  // on_progress receives the running total, not an increment: the lambda overwrites uploaded, so
  // the last call must have passed all 700000 bytes.
  EXPECT_EQ(uploaded, data.size());

  TempDir target;
  uint64_t downloaded = 0;
  auto path = DownloadToFolder(platform::Env::Default(), *store_, "reports/2024/a.bin", target.path(), false,
                               platform::UnrecordedTempFiles(),
                               TransferOptions{.on_progress = [&](uint64_t done) { downloaded = done; }});
  ASSERT_TRUE(path.ok()) << path.error().message();
  // The "reports/2024/" part of the object name creates no folders; the file lands directly in the
  // target.
  EXPECT_EQ(*path, fs::path(target.Join("a.bin")));
  EXPECT_TRUE(ReadFileText(target.Join("a.bin")) == data);
  EXPECT_EQ(downloaded, data.size());
  // A single entry shows that no temporary file is left beside the finished one.
  EXPECT_EQ(testsupport::FolderNames(target.path()).size(), 1u);

  EXPECT_FALSE(UploadFile(*store_, dir_.Join("missing.bin"), "x").ok());
}

// A pipe or a folder in a file's place is refused at once: reading a pipe
// would wait for a writer that never comes.
TEST_F(FileTransferTest, OnlyARegularFileIsUploaded) {
  ASSERT_EQ(mkfifo(dir_.Join("pipe").c_str(), 0600), 0);
  fs::create_directory(dir_.Join("folder"));
  for (const char* name : {"pipe", "folder"}) {
    auto put = UploadFile(*store_, dir_.Join(name), name);
    ASSERT_FALSE(put.ok()) << name;
    EXPECT_NE(put.error().message().find(dir_.Join(name)), std::string::npos) << put.error().message();
  }
  // The loop only asks that the path appears in the message, while the pipe's message is pinned
  // word for word.
  EXPECT_EQ(UploadFile(*store_, dir_.Join("pipe"), "pipe").error().message(),
            "path " + base::Quote(dir_.Join("pipe")) + " is not a regular file");
}

TEST_F(FileTransferTest, ANameThatClimbsIsSavedInsideTheFolder) {
  WriteFileText(dir_.Join("x"), "inside");
  ASSERT_TRUE(UploadFile(*store_, dir_.Join("x"), "../../x").ok());
  TempDir target;
  // The folder lies two levels below target, so "../../x" taken literally would land on target/x.
  // That spot is still inside the temporary directory, where the last check of this part looks for
  // a stray file.
  const fs::path folder = fs::path(target.path()) / "a" / "b";
  fs::create_directories(folder);
  auto path =
      DownloadToFolder(platform::Env::Default(), *store_, "../../x", folder, false, platform::UnrecordedTempFiles());
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(*path, folder / "x");
  EXPECT_EQ(ReadFileText((folder / "x").string()), "inside");
  EXPECT_FALSE(fs::exists(fs::path(target.path()) / "x"));

  // The store itself accepts "dir/.." as an object name. Saving it fails because the last element
  // is "..", and passing true for replacing files does not change that.
  ASSERT_TRUE(UploadFile(*store_, dir_.Join("x"), "dir/..").ok());
  EXPECT_FALSE(
      DownloadToFolder(platform::Env::Default(), *store_, "dir/..", folder, true, platform::UnrecordedTempFiles())
          .ok());
}

TEST_F(FileTransferTest, AnExistingFileIsKeptUnlessConfirmed) {
  WriteFileText(dir_.Join("a.txt"), "from the store");
  ASSERT_TRUE(UploadFile(*store_, dir_.Join("a.txt"), "a.txt").ok());
  TempDir target;
  WriteFileText(target.Join("a.txt"), "mine");

  // With false, an existing a.txt gives a failed precondition and keeps its text "mine"; the same
  // call with true replaces it.
  auto refused = DownloadToFolder(platform::Env::Default(), *store_, "a.txt", target.path(), false,
                                  platform::UnrecordedTempFiles());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is(base::ErrorKind::kFailedPrecondition));
  EXPECT_EQ(ReadFileText(target.Join("a.txt")), "mine");

  ASSERT_TRUE(
      DownloadToFolder(platform::Env::Default(), *store_, "a.txt", target.path(), true, platform::UnrecordedTempFiles())
          .ok());
  EXPECT_EQ(ReadFileText(target.Join("a.txt")), "from the store");
  EXPECT_EQ(testsupport::FolderNames(target.path()).size(), 1u);
}

TEST_F(FileTransferTest, ADamagedObjectLeavesNoFile) {
  WriteFileText(dir_.Join("d.bin"), FileBytes(300000));
  auto put = UploadFile(*store_, dir_.Join("d.bin"), "d.bin");
  ASSERT_TRUE(put.ok());
  // Damage the last chunk without changing its size.
  const std::string subject = ChunkSubject(bucket_, put->nuid);
  // last_by_subj fetches the newest message on the chunk subject, which is the object's final
  // chunk. Its payload comes as base64, and its sequence number is needed for the delete below.
  auto last = jsm_->Request("STREAM.MSG.GET." + StreamName(bucket_), nlohmann::json{{"last_by_subj", subject}});
  ASSERT_TRUE(last.ok());
  std::string bytes = *base::Base64Decode((*last)["message"].value("data", ""));
  // Flipping one bit always changes the byte but not the length, so the size and chunk count in
  // the object's record still hold and the digest has to reveal the damage.
  bytes[0] ^= 0x40;
  // The old chunk has to be deleted as well; with both messages in the stream the object would
  // have one chunk too many.
  ASSERT_TRUE(
      jsm_->Request("STREAM.MSG.DELETE." + StreamName(bucket_), nlohmann::json{{"seq", (*last)["message"]["seq"]}})
          .ok());
  natsMsg* reply = nullptr;
  // Publishing on the same subject makes the changed chunk the last one again, so the chunk order
  // is kept. Using a request makes the test wait, up to 5000 ms, for the server's reply before it
  // starts the download.
  ASSERT_EQ(natsConnection_Request(&reply, jsm_->connection()->raw(), subject.c_str(), bytes.data(),
                                   static_cast<int>(bytes.size()), 5000),
            NATS_OK);
  natsMsg_Destroy(reply);

  TempDir target;
  auto path = DownloadToFolder(platform::Env::Default(), *store_, "d.bin", target.path(), false,
                               platform::UnrecordedTempFiles());
  ASSERT_FALSE(path.ok());
  EXPECT_TRUE(path.error().Is(base::ErrorKind::kDataLoss)) << path.error().message();
  // The digest can only be checked once all the data has been read, so whatever was written by
  // then must be gone, temporary files included.
  EXPECT_EQ(testsupport::FolderNames(target.path()).size(), 0u);
}

TEST_F(FileTransferTest, ACanceledDownloadLeavesNoFile) {
  WriteFileText(dir_.Join("big.bin"), FileBytes(6 * kDefaultChunkSize));
  ASSERT_TRUE(UploadFile(*store_, dir_.Join("big.bin"), "big.bin").ok());
  TempDir target;
  auto context = base::Context::WithCancel(base::Context::Background());
  auto path = DownloadToFolder(platform::Env::Default(), *store_, "big.bin", target.path(), false,
                               platform::UnrecordedTempFiles(),
                               TransferOptions{.context = context, .on_progress = [&](uint64_t done) {
                                                 // Cancelling from inside the callback ties the
                                                 // interruption to the bytes received and not to
                                                 // timing: two of the six chunks are in. The >= also
                                                 // works if no report hits the exact figure.
                                                 if (done >= 2 * kDefaultChunkSize) context->Cancel();
                                               }});
  ASSERT_FALSE(path.ok());
  EXPECT_TRUE(path.error().Is(base::ErrorKind::kCancelled)) << path.error().message();
  EXPECT_EQ(testsupport::FolderNames(target.path()).size(), 0u);
}

TEST_F(FileTransferTest, AnUploadPlanNamesTheObjectsItWouldReplace) {
  WriteFileText(dir_.Join("new.txt"), "12345");
  WriteFileText(dir_.Join("old.txt"), "123");
  WriteFileText(dir_.Join("gone.txt"), "1");
  ASSERT_TRUE(UploadFile(*store_, dir_.Join("old.txt"), "old.txt").ok());
  ASSERT_TRUE(UploadFile(*store_, dir_.Join("gone.txt"), "gone.txt").ok());
  ASSERT_TRUE(store_->Delete("gone.txt").ok());

  // Only old.txt counts as replaced: new.txt was never stored, and gone.txt was deleted, so its
  // name is free again. The total covers all three local files, 5 + 3 + 1 = 9 bytes.
  auto plan = PlanUpload(*store_, {dir_.Join("new.txt"), dir_.Join("old.txt"), dir_.Join("gone.txt")});
  ASSERT_TRUE(plan.ok()) << plan.error().message();
  ASSERT_EQ(plan->items.size(), 3u);
  EXPECT_EQ(plan->items[0].object_name, "new.txt");
  EXPECT_EQ(plan->total_size, 9u);
  ASSERT_EQ(plan->affected.size(), 1u);
  EXPECT_EQ(plan->affected[0].object_name, "old.txt");
  EXPECT_EQ(plan->affected[0].abs_path, dir_.Join("old.txt"));

  auto missing = PlanUpload(*store_, {dir_.Join("new.txt"), dir_.Join("missing.txt")});
  ASSERT_FALSE(missing.ok());
  // rfind with position 0 can match only at the start, so this checks a prefix and leaves open
  // what follows the path.
  EXPECT_EQ(
      missing.error().message().rfind("failed to open file for upload verification \"" + dir_.Join("missing.txt"), 0),
      0u)
      << missing.error().message();
}

TEST_F(FileTransferTest, ADownloadPlanStopsAtConflictsUnlessConfirmed) {
  WriteFileText(dir_.Join("a.csv"), "abc");
  ASSERT_TRUE(UploadFile(*store_, dir_.Join("a.csv"), "reports/2024/a.csv").ok());
  ASSERT_TRUE(UploadFile(*store_, dir_.Join("a.csv"), "b.csv").ok());
  TempDir target;
  WriteFileText(target.Join("a.csv"), "mine");

  // The conflict is found by the local name: "reports/2024/a.csv" would be saved as a.csv, which
  // exists. While it is unconfirmed the plan still succeeds, but its total size stays 0.
  auto unconfirmed = PlanDownload(*store_, {"reports/2024/a.csv", "b.csv"}, target.path(), false);
  ASSERT_TRUE(unconfirmed.ok()) << unconfirmed.error().message();
  ASSERT_EQ(unconfirmed->affected.size(), 1u);
  EXPECT_EQ(unconfirmed->affected[0].object_name, "reports/2024/a.csv");
  EXPECT_EQ(unconfirmed->affected[0].abs_path, target.Join("a.csv"));
  EXPECT_EQ(unconfirmed->total_size, 0u);

  // Once confirmed, both objects count, 3 + 3 = 6 bytes, and the items keep the order of the
  // request.
  auto confirmed = PlanDownload(*store_, {"reports/2024/a.csv", "b.csv"}, target.path(), true);
  ASSERT_TRUE(confirmed.ok()) << confirmed.error().message();
  EXPECT_EQ(confirmed->total_size, 6u);
  EXPECT_EQ(confirmed->items[1].local_path, fs::path(target.Join("b.csv")));

  EXPECT_EQ(PlanDownload(*store_, {}, target.path(), true).error().message(), "invalid download settings");
  EXPECT_EQ(PlanDownload(*store_, {"b.csv"}, "", true).error().message(), "invalid download settings");
  // An unknown object is an error of the whole plan, not an entry in the affected list.
  auto unknown = PlanDownload(*store_, {"nope"}, target.path(), false);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message().rfind("failed to get object info for \"nope\": ", 0), 0u)
      << unknown.error().message();
  EXPECT_FALSE(PlanDownload(*store_, {"dir/.."}, target.path(), true).ok());
}

}  // namespace
}  // namespace zorv::objectstore
