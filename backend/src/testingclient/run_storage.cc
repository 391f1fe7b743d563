/*
 * Stores run records in one datastore bucket, encoded and keyed by run ID, with every access
 * inside a datastore transaction. CreateRun makes the bucket when needed; reading or updating a
 * run without it is a not-found error. EndInterruptedRuns goes over the stored records and closes
 * those of publish runs that have no end, with a time worked out from the record itself.
 */
#include "testingclient/run_storage.h"

#include <string>
#include <utility>
#include <vector>

#include "datastore/datastore.h"

namespace zorv::testingclient {
namespace {

// The latest time a record shows: its phase times, and the run phase's
// start plus one second for every entry of the per-second series (each
// entry was added at the end of its second).
std::chrono::system_clock::time_point LastKnownTime(const Run& run) {
  // A run phase begun at 10:00:00 with five entries gives 10:00:05, unless another time in the
  // record is later.
  OptionalTime last;
  auto consider = [&last](OptionalTime t) {
    if (t && (!last || *t > *last)) last = t;
  };
  consider(run.started);
  consider(run.setup_phase_start);
  consider(run.setup_phase_end);
  consider(run.run_phase_start);
  if (run.run_phase_start && run.publish_details && run.publish_details->msgs_per_second) {
    consider(*run.run_phase_start + std::chrono::seconds(run.publish_details->msgs_per_second->size()));
  }
  // Every stored record has its creation time; a damaged one ends now.
  return last.value_or(std::chrono::system_clock::now());
}

void EndInterrupted(Run& run) {
  run.run_phase_end = LastKnownTime(run);
  // A run interrupted before its run phase has no start to measure from and keeps the duration it
  // had. An error already recorded is kept too.
  if (run.run_phase_start) run.run_phase_duration = *run.run_phase_end - *run.run_phase_start;
  if (run.run_phase_error.empty()) run.run_phase_error = kInterruptedRunError;
}

}  // namespace

base::Status DatastoreRunStorage::CreateRun(const Run& run) {
  return db_->Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kRunsBucket);
    if (!bucket.ok()) return base::Error::Wrap("failed to create runs bucket", bucket.error());
    auto value = EncodeRun(run);
    if (!value.ok()) return base::Error::Wrap("failed to marshal run", value.error());
    return bucket->Put(run.id, *value);
  });
}

base::Result<Run> DatastoreRunStorage::GetRun(const std::string& run_id) {
  std::optional<Run> found;
  base::Status s = db_->View([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.GetBucket(kRunsBucket);
    if (!bucket) return base::Error("runs bucket not found", base::ErrorKind::kNotFound);
    auto value = bucket->Get(run_id);
    if (!value) return base::Error("run " + run_id + " not found", base::ErrorKind::kNotFound);
    auto run = DecodeRun(*value);
    if (!run.ok()) return run.error();
    found = std::move(run).value();
    return base::Ok();
  });
  if (!s.ok()) return s.error();
  return std::move(*found);
}

base::Status DatastoreRunStorage::UpdateRun(const Run& run) {
  return db_->Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.GetBucket(kRunsBucket);
    if (!bucket) return base::Error("runs bucket not found", base::ErrorKind::kNotFound);
    auto value = EncodeRun(run);
    if (!value.ok()) return base::Error::Wrap("failed to marshal run", value.error());
    // Put does not depend on an earlier record: a run ID not yet in the bucket is added.
    return bucket->Put(run.id, *value);
  });
}

base::Result<size_t> DatastoreRunStorage::EndInterruptedRuns() {
  size_t ended = 0;
  base::Status s = db_->Update([&](datastore::Tx& tx) -> base::Status {
    // Reset inside the function, so the count covers one pass only even if the function is run
    // again.
    ended = 0;
    auto bucket = tx.GetBucket(kRunsBucket);
    if (!bucket) return base::Ok();
    // The runs are gathered first and written after the walk, so the bucket is not changed while
    // ForEach goes through it.
    std::vector<std::pair<std::string, Run>> unended;
    bucket->ForEach([&](std::string_view key, std::string_view value) {
      auto run = DecodeRun(value);
      // Records that cannot be decoded are passed over and left as they are, so one of them does
      // not keep the others from being ended.
      if (run.ok() && run->publish_details && !run->run_phase_end) unended.emplace_back(key, std::move(run).value());
    });
    for (auto& [key, run] : unended) {
      EndInterrupted(run);
      auto value = EncodeRun(run);
      if (!value.ok()) return base::Error::Wrap("failed to marshal run", value.error());
      if (base::Status put = bucket->Put(key, *value); !put.ok()) return put;
      ++ended;
    }
    return base::Ok();
  });
  if (!s.ok()) return s.error();
  return ended;
}

}  // namespace zorv::testingclient
