// Backs up streams of a connection into a folder on this machine: one
// folder per stream holding the server's snapshot archive (stream.tar.s2,
// as received) and backup.json (configuration and state), the whole backup
// tracked by one STREAM_BACKUP activity. The two files of a stream are
// replaced together (platform/folder_swap.h): the stream's folder holds
// the archive and backup.json of one snapshot, also when a backup into it
// was killed midway or ran beside another.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "activity/activity_manager.h"
#include "backup/snapshot.h"
#include "base/error.h"
#include "connection/active_connection_manager.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "platform/folder_swap.h"
#include "platform/temp_files.h"

namespace zorv::backup {

inline constexpr char kArchiveFile[] = "stream.tar.s2";
inline constexpr char kBackupFile[] = "backup.json";

struct BackupOptions {
  SnapshotOptions snapshot;
  // Called after each chunk has been written (tests stop a backup midway).
  std::function<void(const std::string& activity_id, const SnapshotProgress&)> after_chunk;
};

class BackupService {
 public:
  // The files go through env; their temporary names are written down in
  // temp_files while they exist.
  BackupService(platform::Env& env, activity::ActivityManager& activities,
                connection::ActiveConnectionManager& connections, platform::TempFileRegistry& temp_files,
                logging::Logger log, BackupOptions options = {})
      : env_(env),
        activities_(activities),
        connections_(connections),
        temp_files_(temp_files),
        log_(std::move(log)),
        options_(std::move(options)) {}

  // streams empty: every stream of the account. Streams kept in memory are
  // left out. Each stream's files are written into a staging folder beside
  // the stream's folder, which takes that folder's place once the snapshot
  // is complete; a failed or aborted stream leaves the stream's folder as
  // it was. An abort of the activity stops the backup and answers an error.
  base::Status BackupStreams(const std::string& connection_id, const std::vector<std::string>& streams,
                             const std::filesystem::path& destination);

 private:
  base::Result<std::vector<nlohmann::json>> ChooseStreams(const connection::JetStreamManager& jsm,
                                                          const std::vector<std::string>& names);
  base::Status BackupOne(const connection::JetStreamManager& jsm, activity::Activity& activity,
                         const std::string& stream, const std::filesystem::path& folder);
  // The snapshot's two files, complete, in folder.
  base::Status WriteSnapshot(const connection::JetStreamManager& jsm, activity::Activity& activity,
                             const std::string& stream, const std::filesystem::path& folder);
  void RemoveStagingFolder(const platform::StagedFolder& staged, const std::string& failure);

  platform::Env& env_;
  activity::ActivityManager& activities_;
  connection::ActiveConnectionManager& connections_;
  platform::TempFileRegistry& temp_files_;
  logging::Logger log_;
  BackupOptions options_;
};

}  // namespace zorv::backup
