/*
 * Keeps the global settings as one encoded record under a fixed key in a bucket of its own. New
 * prepares the bucket and a default record before it hands out a service, while Reader skips that
 * step. Get fills in the default shell on the way out, so callers do not see an empty one.
 */
#include "globalsettings/service.h"

#include <string>

namespace zorv::globalsettings {
namespace {

base::Result<datastore::Bucket> CreateBucket(datastore::Tx& tx) {
  auto bucket = tx.CreateBucketIfNotExists(kBucketName);
  if (!bucket.ok()) return base::Error::Wrap(std::string("failed to create bucket ") + kBucketName, bucket.error());
  return bucket;
}

}  // namespace

base::Result<Service> Service::New(datastore::Datastore& ds, const logging::Logger& log) {
  Service service(ds, log.With("component", "globalsettings"));
  if (base::Status status = service.Init(); !status.ok()) return status.error();
  return service;
}

// Writes nothing to the database; until New or Save has created the bucket, Get on such a service
// returns an error.
Service Service::Reader(datastore::Datastore& ds, const logging::Logger& log) {
  return Service(ds, log.With("component", "globalsettings"));
}

base::Status Service::Init() const {
  // Comes before Get, which treats a missing bucket as an error but a missing record as an empty
  // result.
  if (base::Status status = ds_->Update([](datastore::Tx& tx) { return CreateBucket(tx).status(); });
      !status.ok()) {
    return status;
  }
  auto current = Get();
  if (!current.ok()) return current.error();
  // An existing record is left alone, so a restart does not overwrite saved settings.
  if (current->has_value()) return base::Ok();
  return ds_->Update([](datastore::Tx& tx) -> base::Status {
    auto bucket = CreateBucket(tx);
    if (!bucket.ok()) return bucket.error();
    GlobalSettings defaults;
    defaults.windows_shell = kDefaultWindowsShell;
    return bucket->Put(kRecordKey, EncodeSettings(defaults));
  });
}

base::Result<std::optional<GlobalSettings>> Service::Get() const {
  std::optional<GlobalSettings> found;
  const base::Status status = ds_->View([&found](datastore::Tx& tx) -> base::Status {
    const auto bucket = tx.GetBucket(kBucketName);
    if (!bucket) return base::Error(std::string("bucket ") + kBucketName + " not found");
    const auto stored = bucket->Get(kRecordKey);
    // Success with found still empty tells the caller that there is no record.
    if (!stored) return base::Ok();
    auto settings = DecodeSettings(*stored);
    if (!settings.ok()) return settings.error();
    found = std::move(settings).value();
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  // Changes only the returned copy; the stored record keeps its empty shell.
  if (found && found->windows_shell.empty()) found->windows_shell = kDefaultWindowsShell;
  return found;
}

base::Status Service::Save(const GlobalSettings& settings) const {
  return ds_->Update([&settings](datastore::Tx& tx) -> base::Status {
    // Creates the bucket if needed, so saving does not depend on Init having run.
    auto bucket = tx.CreateBucketIfNotExists(kBucketName);
    if (!bucket.ok()) return bucket.error();
    return bucket->Put(kRecordKey, EncodeSettings(settings));
  });
}

}  // namespace zorv::globalsettings
