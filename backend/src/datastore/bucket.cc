/*
 * Maps bucket handles onto the storage primitives of the transaction that made them. A handle is
 * just a transaction pointer and a numeric bucket ID, so nested lookups resolve one name at a time
 * under the parent's ID. Changes are refused in a read-only transaction before storage is touched.
 * Calls at the root go through the same methods with a handle for ID 0.
 */
#include "datastore/datastore.h"

namespace zorv::datastore {
namespace {

base::Error NotWritable() { return base::Error("tx not writable", base::ErrorKind::kFailedPrecondition); }
base::Error BucketNotFound() { return base::Error("bucket not found", base::ErrorKind::kNotFound); }

}  // namespace

std::optional<std::string> Bucket::Get(std::string_view key) const {
  return tx_->GetValue(id_, key);
}

base::Status Bucket::Put(std::string_view key, std::string_view value) {
  if (!tx_->writable()) return NotWritable();
  // Only the key must be non-empty; an empty value is stored as given.
  if (key.empty()) return base::Error("key required");
  return tx_->PutValue(id_, key, value);
}

base::Status Bucket::Delete(std::string_view key) {
  if (!tx_->writable()) return NotWritable();
  return tx_->DeleteValue(id_, key);
}

void Bucket::ForEach(
    const std::function<void(std::string_view key, std::string_view value)>& fn) const {
  tx_->ForEachValue(id_, fn);
}

std::optional<Bucket> Bucket::NestedBucket(std::string_view name) const {
  std::optional<int64_t> id = tx_->FindBucket(id_, name);
  if (!id) return std::nullopt;
  return Bucket(tx_, *id);
}

base::Result<Bucket> Bucket::CreateBucketIfNotExists(std::string_view name) {
  if (!tx_->writable()) return NotWritable();
  if (name.empty()) return base::Error("bucket name required");
  // Looking first makes a repeated call return the same bucket ID instead of inserting the name
  // twice under one parent.
  if (std::optional<int64_t> id = tx_->FindBucket(id_, name)) return Bucket(tx_, *id);
  base::Result<int64_t> id = tx_->CreateBucket(id_, name);
  if (!id.ok()) return id.error();
  return Bucket(tx_, *id);
}

base::Status Bucket::DeleteBucket(std::string_view name) {
  if (!tx_->writable()) return NotWritable();
  std::optional<int64_t> id = tx_->FindBucket(id_, name);
  // An absent bucket is an error here, whereas CreateBucketIfNotExists accepts one that already
  // exists.
  if (!id) return BucketNotFound();
  return tx_->RemoveBucket(*id);
}

std::vector<std::string> Bucket::NestedBucketNames() const { return tx_->ListBuckets(id_); }

// The root is bucket 0: it holds only buckets.
std::optional<Bucket> Tx::GetBucket(std::string_view name) {
  return Bucket(this, 0).NestedBucket(name);
}

base::Result<Bucket> Tx::CreateBucketIfNotExists(std::string_view name) {
  return Bucket(this, 0).CreateBucketIfNotExists(name);
}

base::Status Tx::DeleteBucket(std::string_view name) { return Bucket(this, 0).DeleteBucket(name); }

std::vector<std::string> Tx::BucketNames() { return Bucket(this, 0).NestedBucketNames(); }

}  // namespace zorv::datastore
