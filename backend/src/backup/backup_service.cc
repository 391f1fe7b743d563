/*
 * Backs up the chosen streams one after another under one activity. BackupStreams first checks the
 * connection, the stream list, the destination and the folder names, and only then creates the
 * activity. Each stream goes through BackupOne, which lets WriteSnapshot fill a staging folder and
 * swaps that in once both files are complete. The first stream that fails ends the run, and
 * streams finished before it keep their new backups.
 */
#include "backup/backup_service.h"

#include <algorithm>
#include <chrono>

#include "backup/byte_size.h"
#include "backup/stream_folder.h"
#include "base/ascii.h"
#include "connection/jsm.h"
#include "platform/folder_swap.h"
#include "stream/subject_token_names.h"

namespace zorv::backup {
namespace {

using Json = nlohmann::json;

// A missing name gives an empty text, which CheckFolderName refuses before the backup starts.
std::string StreamName(const Json& info) { return info.value(Json::json_pointer("/config/name"), std::string()); }

bool InMemory(const Json& info) {
  return info.value(Json::json_pointer("/config/storage"), std::string()) == "memory";
}

// A page stands for its streams and those the cluster could not answer for in
// time (left out); the next page starts after both.
base::Result<std::vector<Json>> ListAllStreams(const connection::JetStreamManager& jsm) {
  std::vector<Json> streams;
  int64_t offset = 0;
  while (true) {
    auto page = jsm.Request("STREAM.LIST", Json{{"offset", offset}});
    if (!page.ok()) return page.error();
    const int64_t covered = connection::ListPageCoverage(*page, "streams");
    // A page that covers nothing would leave the offset unchanged, and the loop would ask for the
    // same page again and again.
    if (covered == 0) break;
    offset += covered;
    if (auto list = page->find("streams"); list != page->end() && list->is_array()) {
      for (Json& info : *list) streams.push_back(std::move(info));
    }
    // A missing total counts as 0, so the listing then ends after this page.
    if (offset >= page->value("total", int64_t{0})) break;
  }
  return streams;
}

// Finished items follow the bytes received but never pass the total, so
// the percentage stays within 100 when the archive is larger than the
// stream's own count of bytes.
class ProgressCounter {
 public:
  void Report(activity::Activity& activity, const std::string& stream, const SnapshotProgress& p) {
    // The first chunk sets the total and restarts the clock, so the rate leaves out the time spent
    // waiting for the server to begin.
    if (p.chunks_received == 1) {
      activity.ResetProgressItems(p.bytes_expected);
      counted_ = 0;
      start_ = std::chrono::steady_clock::now();
    }
    const uint64_t finished = std::min(p.bytes_received, p.bytes_expected);
    // Only the increase is passed on: with 1000 bytes expected and two chunks of 600, the calls
    // add 600 and then 400, and a further chunk adds nothing.
    if (finished > counted_) activity.FinishProgressItems(finished - counted_);
    counted_ = std::max(counted_, finished);
    // At least 1 ms, because the first chunk is reported right after the clock starts and the
    // division needs a time above zero.
    const double seconds =
        std::max(0.001, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
    const auto rate = static_cast<uint64_t>(static_cast<double>(p.bytes_received) / seconds);
    activity.SetSubtitle("Backup of stream " + stream + " (Chunks: " + std::to_string(p.chunks_received) + " - " +
                         ByteSizeText(rate) + "/s)");
  }

 private:
  uint64_t counted_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// One file of a stream's backup, written at its end.
class BackupFile {
 public:
  BackupFile(std::filesystem::path path, std::unique_ptr<platform::WritableFile> file)
      : path_(std::move(path)), file_(std::move(file)) {}

  base::Status Append(std::string_view data) { return Failed("cannot write file", file_->Append(data)); }
  // To the disk before the folder takes the place of an earlier backup.
  base::Status Finish() {
    if (base::Status synced = Failed("cannot write file", file_->Sync()); !synced.ok()) return synced;
    return Failed("cannot write file", file_->Close());
  }

 private:
  // Adds the path and the cause to the message but keeps the kind of the error, so callers can
  // still tell the cases apart.
  base::Status Failed(const std::string& what, const base::Status& status) const {
    if (status.ok()) return status;
    return base::Error(what + " " + base::Quote(path_.string()) + ": " + platform::CauseOf(status.error()),
                       status.error().kind());
  }

  std::filesystem::path path_;
  std::unique_ptr<platform::WritableFile> file_;
};

base::Result<std::unique_ptr<BackupFile>> OpenNewFile(platform::Env& env, const std::filesystem::path& path) {
  using std::filesystem::perms;
  constexpr perms kMode = perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
                          perms::others_read | perms::others_write;
  auto file = env.OpenWritable(path, platform::OpenMode::kCreateNew, kMode);
  if (!file.ok()) {
    return base::Error("cannot create file " + base::Quote(path.string()) + ": " + platform::CauseOf(file.error()),
                       file.error().kind());
  }
  return std::make_unique<BackupFile>(path, std::move(file).value());
}

}  // namespace

// Answers the server's info for each chosen stream, in the order listed or given. With names
// given, the first invalid or unknown one fails the whole call, and a name given twice is kept
// twice.
base::Result<std::vector<Json>> BackupService::ChooseStreams(const connection::JetStreamManager& jsm,
                                                             const std::vector<std::string>& names) {
  std::vector<Json> chosen;
  if (names.empty()) {
    auto all = ListAllStreams(jsm);
    if (!all.ok()) return base::Error::Wrap("cannot fetch all streams", all.error());
    chosen = std::move(*all);
  } else {
    for (const std::string& name : names) {
      // The name becomes part of the request subject below, so it is checked before it is put
      // there.
      if (base::Status invalid = stream::CheckStreamName(name); !invalid.ok()) {
        return base::Error::Wrap("failed to load stream " + base::Quote(name), invalid.error());
      }
      auto info = jsm.Request("STREAM.INFO." + name);
      if (!info.ok()) return base::Error::Wrap("failed to load stream " + base::Quote(name), info.error());
      chosen.push_back(std::move(*info));
    }
  }
  // This also drops memory streams that were asked for by name, so a request naming nothing else
  // ends in the "no streams found" error of BackupStreams.
  std::erase_if(chosen, InMemory);
  return chosen;
}

base::Status BackupService::BackupStreams(const std::string& connection_id, const std::vector<std::string>& names,
                                          const std::filesystem::path& destination) {
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) {
    log_.Error("failed to get JSM manager for streams backup", {logging::Err(jsm.error())});
    return jsm.error();
  }
  auto chosen = ChooseStreams(**jsm, names);
  if (!chosen.ok()) return chosen.error();
  if (chosen->empty()) return base::Error("no streams found to backup");
  // The destination itself must exist already; only the stream folders below it are created.
  auto status = env_.Stat(destination);
  if (!status.ok()) {
    const bool missing = status.error().kind() == base::ErrorKind::kNotFound;
    return base::Error("backup destination directory not accesible: " +
                       (missing ? std::string("no such file or directory") : platform::CauseOf(status.error())));
  }
  if (status->type != platform::FileType::kDirectory) {
    return base::Error("backup destination is not a directory " + base::Quote(destination.string()));
  }
  // All names are checked before the activity is created, so one unusable name stops the backup
  // before any stream is written.
  for (const Json& info : *chosen) {
    if (base::Status invalid = CheckFolderName(StreamName(info)); !invalid.ok()) return invalid;
  }

  log_.Info("Starting a streams backup", {{"streams", chosen->size()}});
  const std::string title = chosen->size() == 1 ? "Stream backup of " + StreamName(chosen->front())
                                                 : "Backup of " + std::to_string(chosen->size()) + " streams";
  std::shared_ptr<activity::Activity> activity =
      activities_.NewActivity(activity::kStreamBackup, connection_id, title, true);
  for (const Json& info : *chosen) {
    const std::string name = StreamName(info);
    // The lambda joins the errors of both steps, so a folder that cannot be made fails the
    // activity in the same way as a failed snapshot.
    base::Status done = [&]() -> base::Status {
      auto folder = StreamFolder(env_, destination, name);
      if (!folder.ok()) return folder.error();
      return BackupOne(**jsm, *activity, name, *folder);
    }();
    if (!done.ok()) {
      // An abort has ended the activity already; it stays aborted.
      activity->FailIfRunning("Failed to backup stream " + name, done.error().message());
      return done;
    }
  }
  // When an abort arrives after the last stream was swapped in, the new files stay in place but
  // the caller still gets the error.
  if (!activity->SuccessIfRunning("Backup of " + std::to_string(chosen->size()) + " streams successful")) {
    return base::Error("the backup was aborted", base::ErrorKind::kCancelled);
  }
  return base::Ok();
}

// Once staging has succeeded, one folder is left to remove on either path: after a swap the one
// SwapIn answers, which holds the earlier backup, otherwise the staging folder with the unfinished
// files.
base::Status BackupService::BackupOne(const connection::JetStreamManager& jsm, activity::Activity& activity,
                                      const std::string& stream, const std::filesystem::path& folder) {
  auto staged = platform::StageFolder(env_, folder, {kArchiveFile, kBackupFile}, temp_files_);
  if (!staged.ok()) return staged.error();
  base::Status done = WriteSnapshot(jsm, activity, stream, staged->staging);
  if (done.ok()) {
    auto replaced = platform::SwapIn(env_, *staged, temp_files_);
    if (replaced.ok()) {
      RemoveStagingFolder(*replaced, "cannot remove the stream's earlier backup");
      return base::Ok();
    }
    // A failed swap takes the same way out as a failed snapshot, and its error becomes the result.
    done = replaced.error();
  }
  RemoveStagingFolder(*staged, "cannot remove the files of a stream backup that did not finish");
  return done;
}

// Writes the archive chunk by chunk as it arrives, and backup.json last, from the header that
// ReceiveSnapshot answers only at a successful end.
base::Status BackupService::WriteSnapshot(const connection::JetStreamManager& jsm, activity::Activity& activity,
                                          const std::string& stream, const std::filesystem::path& folder) {
  auto archive = OpenNewFile(env_, folder / kArchiveFile);
  if (!archive.ok()) return archive.error();
  ProgressCounter counter;
  // Both functions are called before ReceiveSnapshot returns, so they may refer to the locals
  // here. A failed Append comes back as the error of the whole snapshot.
  auto header = ReceiveSnapshot(
      activity.Ctx(), jsm, stream, options_.snapshot,
      [&](std::string_view chunk) { return (*archive)->Append(chunk); },
      [&](const SnapshotProgress& progress) {
        counter.Report(activity, stream, progress);
        if (options_.after_chunk) options_.after_chunk(activity.ID(), progress);
      });
  if (!header.ok()) return header.error();
  // A snapshot that ended because the activity was aborted is incomplete.
  if (activity.Ctx()->Done()) return base::Error("the backup was aborted", base::ErrorKind::kCancelled);
  // A failed sync or close must fail the stream, or BackupOne would swap in an archive that may
  // not be fully on the disk.
  if (base::Status finished = (*archive)->Finish(); !finished.ok()) return finished;
  auto backup_json = OpenNewFile(env_, folder / kBackupFile);
  if (!backup_json.ok()) return backup_json.error();
  const std::string text = Json{{"config", header->config}, {"state", header->state}}.dump(2);
  if (base::Status written = (*backup_json)->Append(text); !written.ok()) return written;
  return (*backup_json)->Finish();
}

// A failure is only logged, because the outcome is settled by then: either the new backup is in
// place or the caller already holds the error that matters.
void BackupService::RemoveStagingFolder(const platform::StagedFolder& staged, const std::string& failure) {
  if (base::Status removed = platform::RemoveStagingFolder(env_, staged, temp_files_); !removed.ok()) {
    // The folder stays written down: the next start tries again.
    log_.Warn(failure, {{"path", staged.staging.string()}, logging::Err(removed.error())});
  }
}

}  // namespace zorv::backup
