#include "testingclient/run_storage.h"

#include "datastore/datastore.h"

namespace zorv::testingclient {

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
    return bucket->Put(run.id, *value);
  });
}

}  // namespace zorv::testingclient
