// Run records in the database: bucket "testingclient_runs", key the run ID
// text, value the record in MessagePack (keys the field names, in order).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "testingclient/run.h"

namespace zorv::datastore {
class Datastore;
}

namespace zorv::testingclient {

inline constexpr std::string_view kRunsBucket = "testingclient_runs";
// The end a run gets when the backend stops while it is in progress, and
// when the connection it publishes on is deleted meanwhile.
inline constexpr std::string_view kBackendStoppedRunError = "the backend stopped while the run was in progress";
inline constexpr std::string_view kConnectionDeletedRunError =
    "the run's connection was deleted while the run was in progress";
// The end a run gets when the backend stopped before the run could record
// one (killed, crashed, power lost).
inline constexpr std::string_view kInterruptedRunError =
    "the backend stopped while the run was in progress; its counts are those last saved";

class RunStorage {
 public:
  virtual ~RunStorage() = default;
  // Creates the bucket when missing; replaces a record with the same ID.
  virtual base::Status CreateRun(const Run& run) = 0;
  // "runs bucket not found" before any run was stored; "run <id> not found".
  virtual base::Result<Run> GetRun(const std::string& run_id) = 0;
  // "runs bucket not found" before any run was stored.
  virtual base::Status UpdateRun(const Run& run) = 0;
};

class DatastoreRunStorage : public RunStorage {
 public:
  explicit DatastoreRunStorage(datastore::Datastore* db) : db_(db) {}
  base::Status CreateRun(const Run& run) override;
  base::Result<Run> GetRun(const std::string& run_id) override;
  base::Status UpdateRun(const Run& run) override;

  // Gives every stored run that has a journal (publish details) but no end
  // one, in one transaction: the last time the record shows, the run
  // phase's duration up to it, and kInterruptedRunError. Runs without a
  // journal (subscribe runs, runs whose runner could not be made) keep the
  // record of their creation alone. Called at start, before any run can
  // begin; a record that cannot be read is left as it is. Answers how many
  // it ended.
  base::Result<size_t> EndInterruptedRuns();

 private:
  datastore::Datastore* db_;
};

// The stored value form.
base::Result<std::string> EncodeRun(const Run& run);
base::Result<Run> DecodeRun(std::string_view bytes);

}  // namespace zorv::testingclient
