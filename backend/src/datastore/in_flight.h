// The backend's work in flight that would leave something behind if the
// process were killed midway: object puts and deletes (chunks on the server),
// temporary files and staging folders in the user's folders. Each piece is
// written down, in a committed transaction, before the work starts and
// struck off when it ends cleanly. What is still written down at the next start was left by a
// process that ended midway, and is cleaned up then.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "datastore/datastore.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "platform/folder_swap.h"
#include "platform/temp_files.h"

namespace zorv::datastore {

// One put or delete of an object: the chunk set a put writes, and the chunk
// set of the object whose record the put's or delete's record replaces
// (removed once that record is stored).
struct UnfinishedObjectChange {
  std::string id;  // tells it apart: a put's own chunk set ID, a delete's own ID
  std::string connection_id;
  std::string bucket;
  std::string object_name;
  std::string nuid;           // a put's chunks are on $O.<bucket>.C.<nuid>; empty for a delete
  std::string replaced_nuid;  // empty when it replaces no object
};

class InFlightWork : public platform::TempFileRegistry {
 public:
  InFlightWork(Datastore& db, logging::Logger log) : db_(db), log_(std::move(log)) {}

  base::Status AddObjectChange(const UnfinishedObjectChange& change);
  base::Status RemoveObjectChange(std::string_view id);
  // In the byte order of their IDs.
  base::Result<std::vector<UnfinishedObjectChange>> ObjectChanges() const;

  // Temporary files, by absolute path.
  base::Status Note(const std::filesystem::path& path) override;
  void Forget(const std::filesystem::path& path) override;
  base::Result<std::vector<std::filesystem::path>> TempFiles() const;

  // Staging folders (platform/folder_swap.h), by absolute path.
  base::Status NoteFolder(const platform::StagedFolder& folder) override;
  void ForgetFolder(const std::filesystem::path& staging) override;
  // In the byte order of their paths.
  base::Result<std::vector<platform::StagedFolder>> StagedFolders() const;

  // Removes the temporary files written down by an earlier process: call it
  // at start, before any writer runs. Only a regular file (not a folder, not
  // a link) is removed; one that cannot be removed stays written down for
  // the next start.
  void RemoveLeftoverTempFiles(platform::Env& env);
  // Finishes the staging folders written down by an earlier process
  // (platform::FinishLeftoverFolder), at start as above, so that what their
  // targets hold stays whole. One that cannot be finished stays written
  // down for the next start.
  void FinishLeftoverFolders(platform::Env& env);

 private:
  Datastore& db_;
  logging::Logger log_;
};

}  // namespace zorv::datastore
