/*
 * Reads and writes setting texts in datastore buckets, each call in a transaction of its own. The
 * key, and for connection settings the ID, is checked before the transaction opens, so refused
 * input does not reach the datastore. Global calls need the bucket that Init creates, while
 * connection calls create theirs on first use. Only global keys can fall back on a default.
 */
#include "uisettings/settings_store.h"

#include <optional>

#include "feature/connection_id.h"
#include "uisettings/keys.h"

namespace zorv::uisettings {

namespace {

base::Error GlobalBucketMissing() { return base::Error("global ui settings bucket not found"); }

std::string ConnectionBucketName(std::string_view connection_id) {
  return std::string(kConnectionBucketPrefix) + std::string(connection_id);
}

}  // namespace

base::Status StorageService::Init() {
  return storage_.Update([](datastore::Tx& tx) -> base::Status {
    return tx.CreateBucketIfNotExists(kGlobalBucket).status();
  });
}

base::Status StorageService::CheckGlobalKey(std::string_view key) const {
  if (key.empty()) return base::Error("key is required", base::ErrorKind::kInvalidArgument);
  if (!IsGlobalKey(key)) return base::Error("key is not valid", base::ErrorKind::kInvalidArgument);
  return base::Ok();
}

// The flag covers unlisted keys only; an empty key is not logged here either way. Reads pass true
// and writes false, which leaves a refused write for the caller to log.
base::Status StorageService::CheckConnectionKey(std::string_view key, bool log_invalid) const {
  if (key.empty()) return base::Error("key is required", base::ErrorKind::kInvalidArgument);
  if (!IsConnectionKey(key)) {
    if (log_invalid) log_.Error("key is not valid for connection settings", {{"key", key}});
    return base::Error("key is not valid", base::ErrorKind::kInvalidArgument);
  }
  return base::Ok();
}

base::Result<std::string> StorageService::GetGlobalSetting(std::string_view key) {
  if (base::Status status = CheckGlobalKey(key); !status.ok()) return status.error();
  // Declared outside the lambda so the text outlives the transaction. Left empty with an ok
  // status, it means the key was never stored, as distinct from a failed read.
  std::optional<std::string> stored;
  auto status = storage_.View([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.GetBucket(kGlobalBucket);
    if (!bucket) return GlobalBucketMissing();
    stored = bucket->Get(key);
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  if (stored) return *stored;  // an empty stored text hides the default
  std::optional<std::string> default_value;
  // The key has passed CheckGlobalKey, so the result is known to be true and only the default
  // matters. With nothing stored, "autoFormat" reads as "true" and "kvSidebarSize" ends in "key
  // not found".
  IsGlobalKey(key, &default_value);
  if (default_value) return *default_value;
  return base::Error("key not found", base::ErrorKind::kNotFound);
}

base::Status StorageService::SetGlobalSetting(std::string_view key, std::string_view value) {
  if (base::Status status = CheckGlobalKey(key); !status.ok()) return status;
  return storage_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.GetBucket(kGlobalBucket);
    if (!bucket) return GlobalBucketMissing();
    return bucket->Put(key, value);
  });
}

base::Result<std::string> StorageService::GetConnectionSetting(std::string_view connection_id,
                                                               std::string_view key) {
  if (base::Status status = CheckConnectionKey(key, /*log_invalid=*/true); !status.ok()) {
    return status.error();
  }
  // The ID becomes part of a bucket name, so it must pass this check before ConnectionBucketName
  // uses it.
  if (base::Status status = feature::CheckConnectionID(connection_id); !status.ok()) return status.error();
  std::optional<std::string> stored;
  // A read needs Update and not View here because it may create the bucket.
  auto status = storage_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(ConnectionBucketName(connection_id));
    if (!bucket.ok()) return bucket.error();
    stored = bucket->Get(key);
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  if (stored) return *stored;
  return base::Error("key not found", base::ErrorKind::kNotFound);
}

base::Status StorageService::SetConnectionSetting(std::string_view connection_id,
                                                  std::string_view key, std::string_view value) {
  if (base::Status status = CheckConnectionKey(key, /*log_invalid=*/false); !status.ok()) return status;
  if (base::Status status = feature::CheckConnectionID(connection_id); !status.ok()) return status;
  // Creating the bucket in the same transaction as the Put means the first write for a connection
  // needs no read or set-up call before it.
  return storage_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(ConnectionBucketName(connection_id));
    if (!bucket.ok()) return bucket.error();
    return bucket->Put(key, value);
  });
}

}  // namespace zorv::uisettings
