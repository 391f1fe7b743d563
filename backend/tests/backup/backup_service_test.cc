// The backup service in process over a real nats-server: progress, one
// folder per stream, and a backup stopped midway.
#include <nats/nats.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "activity/activity_manager.h"
#include "backup/backup_service.h"
#include "backup/byte_size.h"
#include "backup/stream_folder.h"
#include "connection/jsm.h"
#include "datastore/in_flight.h"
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

// Paths come back relative to `folder` and sorted, since a directory walk has no fixed order and
// the tests compare whole lists. Folders are listed as well as files, so a stream folder left
// empty still shows up, as the lone entry "SLOW" for example.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Shared ground for the service tests: `connected_` supplies the connection manager, the database
// and the in-flight records, `id_` names the connection a backup reads from, and `activities_` is
// where its outcome is read afterwards. `jsm_` is a client connection of the test's own, used to
// create and fill streams without going through the service under test.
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
    // The outcome is ignored because the stream may not exist yet. Deleting first lets a test call
    // this again for the same name and start from exactly `count` messages.
    jsm_->Request("STREAM.DELETE." + name).status().IgnoreError();
    ASSERT_TRUE(jsm_->Request("STREAM.CREATE." + name,
                              Json{{"name", name}, {"subjects", {name + ".>"}}, {"storage", "file"}})
                    .ok());
    const std::string data(size, 'x');
    // Falls under the stream's subject filter: "ONE.data" matches "ONE.>", so the stream captures
    // it.
    const std::string subject = name + ".data";
    for (int i = 0; i < count; ++i) {
      natsMsg* ack = nullptr;
      // A request instead of a plain publish: the stream's acknowledgement is awaited for up to
      // 5000 ms before the next message goes out, so all `count` messages are stored when the
      // backup begins.
      ASSERT_EQ(natsConnection_Request(&ack, jsm_->connection()->raw(), subject.c_str(), data.data(),
                                       static_cast<int>(data.size()), 5000),
                NATS_OK);
      // The reply belongs to the caller and has to be freed here.
      natsMsg_Destroy(ack);
    }
  }

  // Reads the first update of a new subscription, waiting at most five seconds. An activity that
  // is not listed is recorded as a test failure and answered with an empty status, so the caller's
  // checks still run instead of dereferencing nothing.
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
  // Works only in a test that ran a single backup, since it expects the list to hold exactly one
  // activity. With an empty list it returns "", which `ActivityOf` then reports as not listed.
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
  // An upper bound, not equality: finished items may stay below the total but must not pass it.
  EXPECT_LE(status.finished_progress_items, status.total_progress_items);
  EXPECT_LE(status.progress, 100.0);
  // `rfind` with position 0 can match only at the start, so this is a prefix check. The subtitle
  // names TWO, the last stream of the list, and the chunk numbers that follow are left open.
  EXPECT_EQ(status.subtitle.rfind("Backup of stream TWO (Chunks: ", 0), 0u) << status.subtitle;
}

TEST_F(BackupServiceTest, AbortedBackupLeavesNoCompleteLookingFile) {
  FillStream("SLOW", 300, 1000);
  BackupOptions options;
  // Chunks have to be small enough for the snapshot to arrive in at least two of them. With fewer
  // the hook below would not abort anything and the backup would end successfully.
  options.snapshot.chunk_size = 8 * 1024;
  // Aborts from the activity list after the second chunk has been written.
  activity::ActivityManager* activities = activities_.get();
  // The hook gets the activity's id from the service, which the test has no other way to know
  // while `BackupStreams` is still running. Comparing with `== 2` sends the abort once and not
  // again for later chunks.
  options.after_chunk = [activities](const std::string& activity_id, const SnapshotProgress& progress) {
    if (progress.chunks_received == 2) activities->AbortActivity(activity_id).IgnoreError();
  };
  BackupService service(platform::Env::Default(), *activities_, *connected_.manager(), platform::UnrecordedTempFiles(),
                        logging::Logger(), options);
  testsupport::TempDir destination;
  base::Status done = service.BackupStreams(id_, {"SLOW"}, destination.path());
  ASSERT_FALSE(done.ok());
  // The kind of the error tells an abort from a failure; the activity must agree with it by ending
  // as `kResultAbort` and not as `kResultFail`.
  EXPECT_TRUE(done.error().Is(base::ErrorKind::kCancelled)) << done.error().message();
  // The stream's folder itself may remain, but it has to be empty.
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
  // FIRST was finished before the failure and keeps its files. "SECOND" here is the plain file
  // planted above, and THIRD is absent because the backup ends at the stream that failed.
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
  // Takes the real in-flight records, where other tests here pass `UnrecordedTempFiles()`, because
  // the test later reads from them what the failed backup left noted.
  BackupService service(disk, *activities_, *connected_.manager(), connected_.in_flight(), logging::Logger());
  testsupport::TempDir destination;
  base::Status done = service.BackupStreams(id_, {"FULL"}, destination.path());
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().message().find("No space left on device"), std::string::npos) << done.error().message();
  EXPECT_EQ(FolderEntries(destination.path()), std::vector<std::string>{"FULL"}) << "no file, not even a partial one";
  // Removing the partial file is not enough: its record has to go too, or the next start would
  // look for a file that is no longer there.
  auto written_down = connected_.in_flight().TempFiles();
  ASSERT_TRUE(written_down.ok());
  EXPECT_TRUE(written_down->empty());
  activity::ActivityStatus status = ActivityOf(OnlyActivityID());
  EXPECT_EQ(status.result, activity::kResultFail);
  EXPECT_EQ(status.failed_short_message, "Failed to backup stream FULL");
  // The long message repeats the error the caller got, while the short one only names the stream.
  EXPECT_EQ(status.failed_long_message, done.error().message());
}

// Stands for a process killed at one moment of a backup: right before or
// right after the `step`-th rename or exchange that moves the stream's
// folder or a name inside it. From that moment on nothing reaches the disk
// or the database any more (every call that would change them fails, as a
// killed process makes none), until a fresh start looks at what is left.
// It can also stand for a file system that cannot exchange names, which the
// test's own file system can (mocked).
class KilledMidwayEnv : public platform::EnvWrapper, public platform::TempFileRegistry {
 public:
  // One object plays both the file system and the registry of temporary files, so a single
  // `killed_` flag cuts off disk and database at the same moment. `records` is kept by reference
  // and must outlive this object. `step` counts from 1.
  KilledMidwayEnv(platform::TempFileRegistry& records, fs::path folder, int step, bool after, bool can_exchange)
      : EnvWrapper(platform::Env::Default()),
        records_(records),
        folder_(std::move(folder)),
        step_(step),
        after_(after),
        can_exchange_(can_exchange) {}

  bool killed() const { return killed_; }

  base::Status Rename(const fs::path& from, const fs::path& to) override {
    return Step(from, to, [&] { return target().Rename(from, to); });
  }
  base::Status RenameWithoutReplacing(const fs::path& from, const fs::path& to) override {
    return Step(from, to, [&] { return target().RenameWithoutReplacing(from, to); });
  }
  base::Status Exchange(const fs::path& a, const fs::path& b) override {
    // Refused before `Step` is reached, so a refused exchange does not count as a step. In the
    // cases without exchange, step 1 is therefore the first rename made in its place.
    if (!can_exchange_) return base::Error("exchange: not on this file system (test)", base::ErrorKind::kUnavailable);
    return Step(a, b, [&] { return target().Exchange(a, b); });
  }
  base::Result<std::unique_ptr<platform::WritableFile>> OpenWritable(const fs::path& path, platform::OpenMode open,
                                                                     fs::perms mode) override {
    if (killed_) return Dead();
    return target().OpenWritable(path, open, mode);
  }
  base::Status Remove(const fs::path& path) override { return killed_ ? Dead() : target().Remove(path); }
  base::Status RemoveEmptyDirectory(const fs::path& dir) override {
    return killed_ ? Dead() : target().RemoveEmptyDirectory(dir);
  }
  base::Status CreateDirectories(const fs::path& dir) override {
    return killed_ ? Dead() : target().CreateDirectories(dir);
  }
  base::Status SetPermissions(const fs::path& path, fs::perms mode) override {
    return killed_ ? Dead() : target().SetPermissions(path, mode);
  }

  base::Status Note(const fs::path& path) override { return killed_ ? Dead() : records_.Note(path); }
  // There is no status to return, so after the kill the call is dropped silently. The record then
  // stays in the database, which is what lets the next start find the leftover.
  void Forget(const fs::path& path) override {
    if (!killed_) records_.Forget(path);
  }
  base::Status NoteFolder(const platform::StagedFolder& folder) override {
    return killed_ ? Dead() : records_.NoteFolder(folder);
  }
  void ForgetFolder(const fs::path& staging) override {
    if (!killed_) records_.ForgetFolder(staging);
  }

 private:
  static base::Error Dead() { return base::Error("the process was killed (test)"); }

  // True when either path is the folder itself or a direct child of it. For the folder /d/KILLED a
  // move to /d/KILLED/backup.json counts, while one between two paths elsewhere does not. Paths
  // are compared as written, so `folder_` has to be spelled the way the service spells it.
  bool Moves(const fs::path& a, const fs::path& b) const {
    return a == folder_ || b == folder_ || a.parent_path() == folder_ || b.parent_path() == folder_;
  }

  // Runs `step` unless the process is already dead, and dies at the chosen call. With `step_` 2
  // and `after_` true, the first matching move runs normally, the second runs and then sets
  // `killed_`, and a third gets `Dead()` without touching the disk.
  template <typename Fn>
  base::Status Step(const fs::path& a, const fs::path& b, Fn step) {
    if (killed_) return Dead();
    // The order of the two tests matters: `steps_` goes up only for calls that move the watched
    // folder or a name in it, so other renames pass through without shifting the count.
    if (!Moves(a, b) || ++steps_ != step_) return step();
    if (!after_) {
      killed_ = true;
      return Dead();
    }
    // The move really happens and its own result is returned; only the calls after it fail.
    base::Status done = step();
    killed_ = true;
    return done;
  }

  platform::TempFileRegistry& records_;
  const fs::path folder_;
  const int step_;
  const bool after_;
  const bool can_exchange_;
  std::atomic<int> steps_{0};
  std::atomic<bool> killed_{false};
};

// A file that is missing or cannot be opened gives an empty string. Binary mode keeps the
// archive's bytes unchanged for comparison.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A backup into a folder that holds the stream's earlier backup, killed at
// each step that puts files in place. What the next start leaves there is
// always the archive and backup.json of one snapshot, the earlier or the
// new one, and the user's own file in that folder stays.
TEST_F(BackupServiceTest, AKillAtAnyStepLeavesTheArchiveAndBackupJsonOfOneSnapshot) {
  // `step`, `after` and `can_exchange` go straight to `KilledMidwayEnv`. With an exchange the new
  // files take their place in one step; without it there are two, moving the earlier files aside
  // and moving the new ones in. A kill between those two must end with the earlier snapshot of 300
  // messages put back, and a kill after the last step with the new one of 350.
  struct Case {
    const char* moment;
    int step;
    bool after;
    bool can_exchange;
    uint64_t messages;  // of the snapshot the folder then holds
  } cases[] = {
      {"before the new files take their place", 1, false, true, 300},
      {"right after the new files took their place", 1, true, true, 350},
      {"no exchange of names (mocked): right after the earlier files were moved aside", 1, true, false, 300},
      {"no exchange of names (mocked): right after the new files took their place", 2, true, false, 350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    // Recreates the stream for each case; otherwise the 50 messages added below would carry over
    // and the second case would begin at 350 instead of 300.
    FillStream("KILLED", 300, 100);
    testsupport::TempDir destination;
    const fs::path folder = fs::path(destination.path()) / "KILLED";
    // The earlier backup runs on the real file system, so its own moves are not counted towards
    // the kill.
    BackupService first(platform::Env::Default(), *activities_, *connected_.manager(), connected_.in_flight(),
                        logging::Logger());
    ASSERT_TRUE(first.BackupStreams(id_, {"KILLED"}, destination.path()).ok());
    const std::string earlier_archive = FileBytes(folder / kArchiveFile);
    // Written after the first backup, so it is in the folder but in neither snapshot. It shows
    // that replacing the backup does not take unrelated files with it.
    std::ofstream(folder / "notes.txt") << "the user's";
    // Makes the two snapshots distinguishable: 300 messages in the earlier one, 300 + 50 = 350 in
    // the new one.
    for (int i = 0; i < 50; ++i) {
      natsMsg* ack = nullptr;
      ASSERT_EQ(natsConnection_Request(&ack, jsm_->connection()->raw(), "KILLED.data", "more", 4, 5000), NATS_OK);
      natsMsg_Destroy(ack);
    }

    // Created for each case after the first backup, so the step counter starts at zero for the
    // second. It is passed twice below, as the file system and as the registry.
    KilledMidwayEnv killed(connected_.in_flight(), folder, c.step, c.after, c.can_exchange);
    BackupService second(killed, *activities_, *connected_.manager(), killed, logging::Logger());
    // What it answers no one hears of a killed process.
    second.BackupStreams(id_, {"KILLED"}, destination.path()).IgnoreError();
    // Makes sure the chosen moment was reached. If the service made fewer moves than `step`, the
    // backup would simply complete and the checks below would prove nothing about a kill.
    ASSERT_TRUE(killed.killed());

    // The next start, as the backend's start does it.
    datastore::InFlightWork next_start(connected_.db(), logging::Logger());
    next_start.RemoveLeftoverTempFiles(platform::Env::Default());
    next_start.FinishLeftoverFolders(platform::Env::Default());

    EXPECT_EQ(FolderEntries(destination.path()),
              (std::vector<std::string>{"KILLED", "KILLED/backup.json", "KILLED/notes.txt", "KILLED/stream.tar.s2"}));
    const Json backup = Json::parse(FileBytes(folder / kBackupFile), nullptr, false);
    // Read from the snapshot's own description, so the count says which of the two backups this
    // backup.json belongs to.
    const uint64_t messages = backup.value(Json::json_pointer("/state/messages"), uint64_t{0});
    EXPECT_EQ(messages, c.messages) << "backup.json of the snapshot expected at this moment";
    // The count alone only identifies backup.json. Comparing the archive with the bytes saved
    // before the second backup shows that both files come from the same snapshot. `EXPECT_TRUE` on
    // `==` keeps binary archives out of the failure output.
    if (messages == 300) {
      EXPECT_TRUE(FileBytes(folder / kArchiveFile) == earlier_archive) << "backup.json of 300 messages, a new archive";
    } else {
      EXPECT_FALSE(FileBytes(folder / kArchiveFile) == earlier_archive) << "backup.json of 350 messages, its archive";
    }
    EXPECT_EQ(FileBytes(folder / "notes.txt"), "the user's");
    // With no records left, a further start has nothing to undo or finish for this folder.
    EXPECT_TRUE(next_start.TempFiles()->empty());
    EXPECT_TRUE(next_start.StagedFolders()->empty());
  }
}

// Runs `race` once, right after the first rename or exchange that moves the
// stream's folder or a name inside it: a second backup into the same folder
// at its worst moment.
class RacedAfterFirstStepEnv : public platform::EnvWrapper {
 public:
  // `race` runs inside the file system call of the backup being raced, on that call's thread, so
  // the raced backup stands still until `race` returns.
  RacedAfterFirstStepEnv(fs::path folder, std::function<void()> race)
      : EnvWrapper(platform::Env::Default()), folder_(std::move(folder)), race_(std::move(race)) {}

  bool raced() const { return raced_; }

  base::Status Rename(const fs::path& from, const fs::path& to) override {
    // The rename is an argument, so it is carried out before `RaceAfter` is entered. The race
    // therefore starts from a disk on which the move has already taken place.
    return RaceAfter(from, to, target().Rename(from, to));
  }
  base::Status RenameWithoutReplacing(const fs::path& from, const fs::path& to) override {
    return RaceAfter(from, to, target().RenameWithoutReplacing(from, to));
  }
  base::Status Exchange(const fs::path& a, const fs::path& b) override {
    return RaceAfter(a, b, target().Exchange(a, b));
  }

 private:
  base::Status RaceAfter(const fs::path& a, const fs::path& b, base::Status done) {
    const bool moves = a == folder_ || b == folder_ || a.parent_path() == folder_ || b.parent_path() == folder_;
    // A failed move does not start the race, so a refused exchange leaves it for the rename that
    // follows. `exchange(true)` returns the old value and sets the flag before `race_` is called,
    // which keeps a later or nested move from starting it a second time.
    if (moves && done.ok() && !raced_.exchange(true)) race_();
    return done;
  }

  const fs::path folder_;
  const std::function<void()> race_;
  std::atomic<bool> raced_{false};
};

// A second backup of the stream into the same folder, made whole right
// after the first one's files began to take their place: the folder then
// holds the archive and backup.json of the later snapshot, and nothing of
// either backup is left over.
TEST_F(BackupServiceTest, ABackupIntoTheSameFolderBetweenAnotherOnesStepsLeavesOneSnapshotsFiles) {
  FillStream("RACED", 300, 100);
  testsupport::TempDir destination;
  const fs::path folder = fs::path(destination.path()) / "RACED";
  std::string later_archive;
  // Runs in the middle of the first backup, whose snapshot holds 300 messages. It adds 50 and
  // completes a whole backup of 350 before the first one goes on. A failing assertion leaves only
  // this lambda; `later_archive` then stays empty and the comparison at the end fails as well.
  RacedAfterFirstStepEnv raced(folder, [&] {
    for (int i = 0; i < 50; ++i) {
      natsMsg* ack = nullptr;
      ASSERT_EQ(natsConnection_Request(&ack, jsm_->connection()->raw(), "RACED.data", "more", 4, 5000), NATS_OK);
      natsMsg_Destroy(ack);
    }
    // Uses the plain file system, so its moves do not pass through `raced`, but shares the
    // in-flight records with the first backup, as two backups in one process do.
    BackupService later(platform::Env::Default(), *activities_, *connected_.manager(), connected_.in_flight(),
                        logging::Logger());
    ASSERT_TRUE(later.BackupStreams(id_, {"RACED"}, destination.path()).ok());
    later_archive = FileBytes(folder / kArchiveFile);
  });
  BackupService first(raced, *activities_, *connected_.manager(), connected_.in_flight(), logging::Logger());
  // The first backup still has to report success, although the files that remain in the folder are
  // those of the later one.
  ASSERT_TRUE(first.BackupStreams(id_, {"RACED"}, destination.path()).ok());
  // Without this a first backup that never moved anything in the folder would pass as if it had
  // been raced.
  ASSERT_TRUE(raced.raced());

  EXPECT_EQ(FolderEntries(destination.path()),
            (std::vector<std::string>{"RACED", "RACED/backup.json", "RACED/stream.tar.s2"}));
  const Json backup = Json::parse(FileBytes(folder / kBackupFile), nullptr, false);
  // A count of 300 would mean that the first backup had put its older snapshot over the later one.
  EXPECT_EQ(backup.value(Json::json_pointer("/state/messages"), uint64_t{0}), 350u);
  EXPECT_TRUE(FileBytes(folder / kArchiveFile) == later_archive) << "backup.json and the archive of one snapshot";
  EXPECT_TRUE(connected_.in_flight().TempFiles()->empty());
  EXPECT_TRUE(connected_.in_flight().StagedFolders()->empty());
}

TEST(StreamFolderTest, OnlyOneCleanPathComponentIsAFolderName) {
  // Covers an empty name, the two dot names, both kinds of slash, a way up, an absolute path and a
  // control character. Each could lead outside the destination or give a name that is no plain
  // folder.
  for (const char* bad : {"", ".", "..", "a/b", "../up", "a\\b", "tab\there", "/abs"}) {
    SCOPED_TRACE(bad);
    base::Status checked = CheckFolderName(bad);
    ASSERT_FALSE(checked.ok());
    EXPECT_NE(checked.error().message().find("cannot be used as a folder name"), std::string::npos);
  }
  // Dots are refused only as the whole name, so "a..b" is fine, and so are a leading dash and
  // letters outside ASCII.
  for (const char* good : {"ORDERS", "KV_config", "a..b", "-x", "ünï"}) EXPECT_TRUE(CheckFolderName(good).ok()) << good;

  testsupport::TempDir root;
  testsupport::TempDir elsewhere;
  // The name "LINKED" is a clean component and passes the name check, so the refusal has to come
  // from looking at what is on disk.
  fs::create_directory_symlink(elsewhere.path(), fs::path(root.path()) / "LINKED");
  auto linked = StreamFolder(platform::Env::Default(), root.path(), "LINKED");
  EXPECT_FALSE(linked.ok()) << "a link that leads out is not the stream's folder";
  auto made = StreamFolder(platform::Env::Default(), root.path(), "FRESH");
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(*made, fs::path(root.path()) / "FRESH");
}

// Below 10 of a unit the text has one decimal, from 10 on none: 1250 gives 1.25 and so "1.3 kB",
// 15000 gives "15 kB". Plain bytes have no decimals. The unit is chosen before rounding, which is
// why 999999 reads "1000 kB" and not "1.0 MB".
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
