// The backup service in process over a real nats-server: progress, one
// folder per stream, and a backup stopped midway.
#include <nats/nats.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "activity/activity_manager.h"
#include "backup/backup_service.h"
#include "backup/byte_size.h"
#include "backup/stream_folder.h"
#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "platform/env.h"
#include "support/connected_services.h"
#include "support/failing_env.h"
#include "support/nats_server_suite.h"
#include "support/temp_dir.h"

namespace zorv::backup {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class BackupServiceTest : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(connected_.Open().ok());
    id_ = connected_.AddConnection(server_->url(), "app", "app-secret");
    activities_ = activity::NewActivityManager(platform::Env::Default(), logging::Logger()).value();
    auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    jsm_ = std::make_unique<connection::JetStreamManager>(*conn, connection::JetStreamManagerOptions{});
  }
  void TearDown() override {
    activities_->Shutdown();
    connected_.Close();
  }

  // A file stream of `count` messages of `size` bytes each.
  void FillStream(const std::string& name, int count, size_t size) {
    jsm_->Request("STREAM.DELETE." + name).status().IgnoreError();
    ASSERT_TRUE(jsm_->Request("STREAM.CREATE." + name,
                              Json{{"name", name}, {"subjects", {name + ".>"}}, {"storage", "file"}})
                    .ok());
    const std::string data(size, 'x');
    const std::string subject = name + ".data";
    for (int i = 0; i < count; ++i) {
      natsMsg* ack = nullptr;
      ASSERT_EQ(natsConnection_Request(&ack, jsm_->connection()->raw(), subject.c_str(), data.data(),
                                       static_cast<int>(data.size()), 5000),
                NATS_OK);
      natsMsg_Destroy(ack);
    }
  }

  activity::ActivityStatus ActivityOf(const std::string& activity_id) {
    auto subscription = activities_->Subscribe(base::Context::Background(), id_);
    auto update = subscription->Next(std::chrono::seconds(5));
    EXPECT_TRUE(update.has_value());
    if (update) {
      for (const activity::ActivityStatus& status : update->activities) {
        if (status.id == activity_id) return status;
      }
    }
    ADD_FAILURE() << "activity " << activity_id << " is not listed";
    return {};
  }
  std::string OnlyActivityID() {
    auto subscription = activities_->Subscribe(base::Context::Background(), id_);
    auto update = subscription->Next(std::chrono::seconds(5));
    EXPECT_TRUE(update && update->activities.size() == 1);
    return update && !update->activities.empty() ? update->activities.front().id : "";
  }

  testsupport::ConnectedServices connected_;
  std::shared_ptr<activity::ActivityManager> activities_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::string id_;
};

TEST_F(BackupServiceTest, ProgressStaysWithinTheTotalAndEachStreamGetsItsFolder) {
  FillStream("ONE", 200, 1000);
  FillStream("TWO", 50, 100);
  BackupOptions options;
  options.snapshot.chunk_size = 16 * 1024;
  BackupService service(platform::Env::Default(), *activities_, *connected_.manager(), platform::UnrecordedTempFiles(),
                        logging::Logger(), options);
  testsupport::TempDir destination;
  ASSERT_TRUE(service.BackupStreams(id_, {"ONE", "TWO"}, destination.path()).ok());

  EXPECT_EQ(FolderEntries(destination.path()),
            (std::vector<std::string>{"ONE", "ONE/backup.json", "ONE/stream.tar.s2", "TWO", "TWO/backup.json",
                                      "TWO/stream.tar.s2"}));
  activity::ActivityStatus status = ActivityOf(OnlyActivityID());
  EXPECT_EQ(status.title, "Backup of 2 streams");
  EXPECT_EQ(status.result, activity::kResultSuccess);
  EXPECT_LE(status.finished_progress_items, status.total_progress_items);
  EXPECT_LE(status.progress, 100.0);
  EXPECT_EQ(status.subtitle.rfind("Backup of stream TWO (Chunks: ", 0), 0u) << status.subtitle;
}

TEST_F(BackupServiceTest, AbortedBackupLeavesNoCompleteLookingFile) {
  FillStream("SLOW", 300, 1000);
  BackupOptions options;
  options.snapshot.chunk_size = 8 * 1024;
  // Aborts from the activity list after the second chunk has been written.
  activity::ActivityManager* activities = activities_.get();
  options.after_chunk = [activities](const std::string& activity_id, const SnapshotProgress& progress) {
    if (progress.chunks_received == 2) activities->AbortActivity(activity_id).IgnoreError();
  };
  BackupService service(platform::Env::Default(), *activities_, *connected_.manager(), platform::UnrecordedTempFiles(),
                        logging::Logger(), options);
  testsupport::TempDir destination;
  base::Status done = service.BackupStreams(id_, {"SLOW"}, destination.path());
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(done.error().Is(base::ErrorKind::kCancelled)) << done.error().message();
  EXPECT_EQ(FolderEntries(destination.path()), std::vector<std::string>{"SLOW"}) << "no file, not even a partial one";
  activity::ActivityStatus status = ActivityOf(OnlyActivityID());
  EXPECT_EQ(status.result, activity::kResultAbort);
}

TEST_F(BackupServiceTest, FailedStreamEndsTheBackupAsFailedWithoutItsFiles) {
  FillStream("FIRST", 20, 100);
  FillStream("SECOND", 20, 100);
  FillStream("THIRD", 20, 100);
  BackupService service(platform::Env::Default(), *activities_, *connected_.manager(), platform::UnrecordedTempFiles(),
                        logging::Logger());
  testsupport::TempDir destination;
  // A file has the name SECOND's folder would take.
  std::ofstream(destination.Join("SECOND")) << "not a folder";
  base::Status done = service.BackupStreams(id_, {"FIRST", "SECOND", "THIRD"}, destination.path());
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().message().find("exists and is not a folder"), std::string::npos) << done.error().message();
  EXPECT_EQ(FolderEntries(destination.path()),
            (std::vector<std::string>{"FIRST", "FIRST/backup.json", "FIRST/stream.tar.s2", "SECOND"}));
  activity::ActivityStatus status = ActivityOf(OnlyActivityID());
  EXPECT_EQ(status.result, activity::kResultFail);
}

// A backup onto a disk that fills up fails with the disk's reason and
// leaves no file of the stream, not even a partial one, and nothing written
// down for the next start to clean up.
TEST_F(BackupServiceTest, ABackupOntoAFullDiskFailsAndLeavesNoFile) {
  FillStream("FULL", 20, 100);
  testsupport::FullDiskEnv disk;
  disk.full = true;
  BackupService service(disk, *activities_, *connected_.manager(), connected_.in_flight(), logging::Logger());
  testsupport::TempDir destination;
  base::Status done = service.BackupStreams(id_, {"FULL"}, destination.path());
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().message().find("No space left on device"), std::string::npos) << done.error().message();
  EXPECT_EQ(FolderEntries(destination.path()), std::vector<std::string>{"FULL"}) << "no file, not even a partial one";
  auto written_down = connected_.in_flight().TempFiles();
  ASSERT_TRUE(written_down.ok());
  EXPECT_TRUE(written_down->empty());
  activity::ActivityStatus status = ActivityOf(OnlyActivityID());
  EXPECT_EQ(status.result, activity::kResultFail);
  EXPECT_EQ(status.failed_short_message, "Failed to backup stream FULL");
  EXPECT_EQ(status.failed_long_message, done.error().message());
}

TEST(StreamFolderTest, OnlyOneCleanPathComponentIsAFolderName) {
  for (const char* bad : {"", ".", "..", "a/b", "../up", "a\\b", "tab\there", "/abs"}) {
    SCOPED_TRACE(bad);
    base::Status checked = CheckFolderName(bad);
    ASSERT_FALSE(checked.ok());
    EXPECT_NE(checked.error().message().find("cannot be used as a folder name"), std::string::npos);
  }
  for (const char* good : {"ORDERS", "KV_config", "a..b", "-x", "ünï"}) EXPECT_TRUE(CheckFolderName(good).ok()) << good;

  testsupport::TempDir root;
  testsupport::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), fs::path(root.path()) / "LINKED");
  auto linked = StreamFolder(platform::Env::Default(), root.path(), "LINKED");
  EXPECT_FALSE(linked.ok()) << "a link that leads out is not the stream's folder";
  auto made = StreamFolder(platform::Env::Default(), root.path(), "FRESH");
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(*made, fs::path(root.path()) / "FRESH");
}

TEST(ByteSizeTextTest, UnitsOfAThousand) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},          {9, "9 B"},           {10, "10 B"},        {999, "999 B"},
               {1000, "1.0 kB"},    {1250, "1.3 kB"},     {9949, "9.9 kB"},    {15000, "15 kB"},
               {1200000, "1.2 MB"}, {15000000, "15 MB"},  {999999, "1000 kB"}, {3000000000, "3.0 GB"}};
  for (const Case& c : cases) EXPECT_EQ(ByteSizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace zorv::backup
