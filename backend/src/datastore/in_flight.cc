/*
 * Keeps records of unfinished work in three nested buckets under one root bucket, and cleans up
 * from them at start. Adding or removing a record is one Update transaction of its own, so a
 * record is committed by the time the call returns success. Listings copy the records out in a
 * View, and the cleanup methods then work through the copy with no transaction open. A record is
 * struck off only once its leftover has been dealt with, so a failed cleanup is tried again at the
 * next start.
 */
#include "datastore/in_flight.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "base/json_members.h"

namespace zorv::datastore {
namespace {

// These names are stored in the database: with a different name, records written earlier would no
// longer be found.
constexpr std::string_view kInFlightBucket = "in_flight";
// Named when only uploads were written down; deletes share it.
constexpr std::string_view kObjectChangesBucket = "uploads";
constexpr std::string_view kTempFilesBucket = "temp_files";
constexpr std::string_view kStagedFoldersBucket = "staged_folders";

// Creates both levels on first use, so it needs a writable transaction; in a read-only one it
// returns the error of the first creation.
base::Result<Bucket> WritableBucket(Tx& tx, std::string_view name) {
  auto root = tx.CreateBucketIfNotExists(kInFlightBucket);
  if (!root.ok()) return root.error();
  return root->CreateBucketIfNotExists(name);
}

// Empty when either level is absent, which means nothing was ever written down. Removals use it
// too, so that striking off a record creates no buckets.
std::optional<Bucket> ReadableBucket(Tx& tx, std::string_view name) {
  auto root = tx.GetBucket(kInFlightBucket);
  return root ? root->NestedBucket(name) : std::nullopt;
}

std::string EncodeObjectChange(const UnfinishedObjectChange& change) {
  nlohmann::ordered_json value = {{"id", change.id},
                                  {"connection_id", change.connection_id},
                                  {"bucket", change.bucket},
                                  {"object_name", change.object_name},
                                  {"nuid", change.nuid},
                                  {"replaced_nuid", change.replaced_nuid}};
  // By default dump throws on bytes that are not valid UTF-8, which file and object names may
  // contain; the replace handler writes U+FFFD for them instead.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<UnfinishedObjectChange> DecodeObjectChange(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so is
  // turned away by the next check.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  UnfinishedObjectChange change{.id = base::StringMember(value, "id"),
                                .connection_id = base::StringMember(value, "connection_id"),
                                .bucket = base::StringMember(value, "bucket"),
                                .object_name = base::StringMember(value, "object_name"),
                                .nuid = base::StringMember(value, "nuid"),
                                .replaced_nuid = base::StringMember(value, "replaced_nuid")};
  // An upload written down before deletes were has no ID: its chunk set
  // tells it apart.
  if (change.id.empty()) change.id = change.nuid;
  // The object name and both chunk set IDs may be empty: a delete, for example, has no chunk set
  // of its own.
  if (change.id.empty() || change.connection_id.empty() || change.bucket.empty()) return std::nullopt;
  return change;
}

std::string EncodeFolder(const platform::StagedFolder& folder) {
  nlohmann::ordered_json value = {
      {"target", folder.target.string()}, {"files", folder.files}, {"moved_aside", folder.moved_aside}};
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The staging path comes from the record's key, as EncodeFolder does not put it in the value.
// Entries of "files" that are not strings are dropped and a missing "moved_aside" reads as false,
// but a record without a target is rejected as a whole.
std::optional<platform::StagedFolder> DecodeFolder(std::string_view staging, std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  platform::StagedFolder folder{std::filesystem::path(staging), base::StringMember(value, "target"), {}, false};
  if (auto files = value.find("files"); files != value.end() && files->is_array()) {
    for (const auto& file : *files) {
      if (file.is_string()) folder.files.push_back(file.get<std::string>());
    }
  }
  if (auto moved = value.find("moved_aside"); moved != value.end() && moved->is_boolean()) {
    folder.moved_aside = moved->get<bool>();
  }
  if (folder.target.empty()) return std::nullopt;
  return folder;
}

}  // namespace

base::Status InFlightWork::AddObjectChange(const UnfinishedObjectChange& change) {
  return db_.Update([&](Tx& tx) -> base::Status {
    auto bucket = WritableBucket(tx, kObjectChangesBucket);
    if (!bucket.ok()) return bucket.error();
    // Keyed by ID, so adding a change with the same ID again replaces the earlier record.
    return bucket->Put(change.id, EncodeObjectChange(change));
  });
}

base::Status InFlightWork::RemoveObjectChange(std::string_view id) {
  return db_.Update([&](Tx& tx) -> base::Status {
    auto bucket = ReadableBucket(tx, kObjectChangesBucket);
    // Without the bucket there is nothing to strike off, which counts as success.
    return bucket ? bucket->Delete(id) : base::Ok();
  });
}

base::Result<std::vector<UnfinishedObjectChange>> InFlightWork::ObjectChanges() const {
  std::vector<UnfinishedObjectChange> changes;
  base::Status status = db_.View([&](Tx& tx) -> base::Status {
    auto bucket = ReadableBucket(tx, kObjectChangesBucket);
    if (!bucket) return base::Ok();
    bucket->ForEach([&](std::string_view key, std::string_view value) {
      // One unreadable record is logged and left in place; it does not hide the others.
      if (auto change = DecodeObjectChange(value)) {
        changes.push_back(std::move(*change));
      } else {
        log_.Warn("skipping an unreadable record of an object change in flight", {{"id", std::string(key)}});
      }
    });
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  return changes;
}

base::Status InFlightWork::Note(const std::filesystem::path& path) {
  return db_.Update([&](Tx& tx) -> base::Status {
    auto bucket = WritableBucket(tx, kTempFilesBucket);
    if (!bucket.ok()) return bucket.error();
    // The path is the whole record, so the value stays empty, and noting a path twice still leaves
    // one entry.
    return bucket->Put(path.string(), "");
  });
}

void InFlightWork::Forget(const std::filesystem::path& path) {
  base::Status status = db_.Update([&](Tx& tx) -> base::Status {
    auto bucket = ReadableBucket(tx, kTempFilesBucket);
    return bucket ? bucket->Delete(path.string()) : base::Ok();
  });
  // The file is gone already; the record only costs a look at the next start.
  if (!status.ok()) {
    log_.Warn("cannot strike off a temporary file", {{"path", path.string()}, logging::Err(status.error())});
  }
}

base::Result<std::vector<std::filesystem::path>> InFlightWork::TempFiles() const {
  std::vector<std::filesystem::path> paths;
  base::Status status = db_.View([&](Tx& tx) -> base::Status {
    auto bucket = ReadableBucket(tx, kTempFilesBucket);
    if (bucket) bucket->ForEach([&](std::string_view key, std::string_view) { paths.emplace_back(key); });
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  return paths;
}

base::Status InFlightWork::NoteFolder(const platform::StagedFolder& folder) {
  return db_.Update([&](Tx& tx) -> base::Status {
    auto bucket = WritableBucket(tx, kStagedFoldersBucket);
    if (!bucket.ok()) return bucket.error();
    // Noting the same staging folder again overwrites its target, file list and moved-aside flag.
    return bucket->Put(folder.staging.string(), EncodeFolder(folder));
  });
}

void InFlightWork::ForgetFolder(const std::filesystem::path& staging) {
  base::Status status = db_.Update([&](Tx& tx) -> base::Status {
    auto bucket = ReadableBucket(tx, kStagedFoldersBucket);
    return bucket ? bucket->Delete(staging.string()) : base::Ok();
  });
  // The folder is gone already; the record only costs a look at the next start.
  if (!status.ok()) {
    log_.Warn("cannot strike off a staging folder", {{"path", staging.string()}, logging::Err(status.error())});
  }
}

base::Result<std::vector<platform::StagedFolder>> InFlightWork::StagedFolders() const {
  std::vector<platform::StagedFolder> folders;
  base::Status status = db_.View([&](Tx& tx) -> base::Status {
    auto bucket = ReadableBucket(tx, kStagedFoldersBucket);
    if (!bucket) return base::Ok();
    bucket->ForEach([&](std::string_view key, std::string_view value) {
      if (auto folder = DecodeFolder(key, value)) {
        folders.push_back(std::move(*folder));
      } else {
        log_.Warn("skipping an unreadable record of a staging folder", {{"path", std::string(key)}});
      }
    });
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  return folders;
}

void InFlightWork::FinishLeftoverFolders(platform::Env& env) {
  // The listing's transaction has ended before the loop starts. ForgetFolder opens a transaction
  // of its own, which the datastore refuses while another is open on the same thread.
  auto folders = StagedFolders();
  if (!folders.ok()) {
    log_.Error("cannot read the staging folders left by the last run", {logging::Err(folders.error())});
    return;
  }
  for (const platform::StagedFolder& folder : *folders) {
    if (base::Status finished = platform::FinishLeftoverFolder(env, folder); !finished.ok()) {
      log_.Warn("cannot finish a staging folder left by the last run",
                {{"path", folder.staging.string()}, {"target", folder.target.string()},
                 logging::Err(finished.error())});
      // Skips ForgetFolder, so the record survives for another try; the remaining folders are
      // still handled.
      continue;
    }
    log_.Info("finished a staging folder left by the last run",
              {{"path", folder.staging.string()}, {"target", folder.target.string()}});
    // Struck off last: if the process ends just before this, the next start meets the folder again
    // instead of losing track of it.
    ForgetFolder(folder.staging);
  }
}

void InFlightWork::RemoveLeftoverTempFiles(platform::Env& env) {
  auto paths = TempFiles();
  if (!paths.ok()) {
    log_.Error("cannot read the temporary files left by the last run", {logging::Err(paths.error())});
    return;
  }
  for (const std::filesystem::path& path : *paths) {
    auto info = env.LinkStat(path);
    // A file that is not found passes this check, skips the removal below and has its record
    // struck off.
    if (!info.ok() && !info.error().Is(base::ErrorKind::kNotFound)) {
      // A folder out of reach now (a drive not mounted) may be back later.
      log_.Warn("cannot look at a temporary file left by the last run",
                {{"path", path.string()}, logging::Err(info.error())});
      continue;
    }
    // Anything else now at that path, such as a folder or a link, is left alone, but its record is
    // still struck off below.
    if (info.ok() && info->type == platform::FileType::kRegular) {
      // A file that vanished between the look and the removal counts as removed.
      if (base::Status removed = env.Remove(path); !removed.ok() && !removed.error().Is(base::ErrorKind::kNotFound)) {
        log_.Warn("cannot remove a temporary file left by the last run",
                  {{"path", path.string()}, logging::Err(removed.error())});
        continue;
      }
      log_.Info("removed a temporary file left by the last run", {{"path", path.string()}});
    }
    Forget(path);
  }
}

}  // namespace zorv::datastore
