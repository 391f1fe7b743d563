/*
 * Stores each collection as a compact JSON object in one bucket, keyed by its ID. Every operation
 * is a single Update transaction that first makes sure the bucket exists, reads included, so a
 * fresh database gives an empty list or a not-found error. Results leave the transaction through
 * captured variables and are used only when its status is ok.
 */
#include "testingclient/collection_storage.h"

namespace zorv::testingclient {
namespace {

// A missing key becomes an empty string, but a key with another type is an error: {"id": "a"}
// decodes with an empty abs_dir, while {"id": 5} makes value() throw and ends as kDataLoss.
base::Result<Collection> DecodeCollection(std::string_view text) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
  // catches.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return base::Error("cannot decode stored collection: not a JSON object", base::ErrorKind::kDataLoss);
  }
  Collection collection;
  try {
    collection.id = value.value("id", "");
    collection.abs_dir = value.value("abs_dir", "");
    collection.last_valid_name = value.value("last_valid_name", "");
  } catch (const nlohmann::json::exception& e) {
    return base::Error(std::string("cannot decode stored collection: ") + e.what(), base::ErrorKind::kDataLoss);
  }
  return collection;
}

// Names read from files may hold invalid UTF-8; it is stored replaced.
std::string Compact(const nlohmann::ordered_json& value) {
  // The library's default handler would throw on invalid UTF-8, and the entry could not be
  // written.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

base::Error NotFound(const std::string& id) {
  return base::Error("collection with id " + id + " not found", base::ErrorKind::kNotFound);
}

}  // namespace

// Serves both the stored form and the client's view, so renaming a key here also changes what
// DecodeCollection has to read.
nlohmann::ordered_json CollectionToJson(const Collection& collection) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = collection.id;
  out["abs_dir"] = collection.abs_dir;
  out["last_valid_name"] = collection.last_valid_name;
  return out;
}

base::Status DatastoreCollectionStorage::CreateCollection(const Collection& collection) {
  return db_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kCollectionsBucket);
    if (!bucket.ok()) return bucket.error();
    return bucket->Put(collection.id, Compact(CollectionToJson(collection)));
  });
}

base::Result<Collection> DatastoreCollectionStorage::GetCollection(const std::string& id) {
  std::optional<Collection> found;
  base::Status status = db_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kCollectionsBucket);
    if (!bucket.ok()) return bucket.error();
    auto value = bucket->Get(id);
    if (!value.has_value()) return NotFound(id);
    auto decoded = DecodeCollection(*value);
    if (!decoded.ok()) return decoded.error();
    found = std::move(*decoded);
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  // found is set on the one path that returns Ok, so it holds a value here.
  return std::move(*found);
}

base::Result<std::vector<Collection>> DatastoreCollectionStorage::GetCollections() {
  std::vector<Collection> collections;
  base::Status status = db_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kCollectionsBucket);
    if (!bucket.ok()) return bucket.error();
    base::Status decode_status;
    bucket->ForEach([&](std::string_view, std::string_view value) {
      // The callback has no way to end the walk, so after the first bad entry the rest are
      // skipped. One undecodable entry fails the whole list.
      if (!decode_status.ok()) return;
      auto decoded = DecodeCollection(value);
      if (!decoded.ok()) {
        decode_status = decoded.error();
        return;
      }
      collections.push_back(std::move(*decoded));
    });
    return decode_status;
  });
  if (!status.ok()) return status.error();
  return collections;
}

// Reads and rewrites the entry in the same transaction, so no other update can fall between. The
// object is rebuilt from the decoded fields; other keys it held are dropped.
base::Status DatastoreCollectionStorage::UpdateCollectionName(const std::string& id, const std::string& name) {
  return db_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kCollectionsBucket);
    if (!bucket.ok()) return bucket.error();
    auto value = bucket->Get(id);
    if (!value.has_value()) return NotFound(id);
    auto decoded = DecodeCollection(*value);
    if (!decoded.ok()) return decoded.error();
    decoded->last_valid_name = name;
    return bucket->Put(id, Compact(CollectionToJson(*decoded)));
  });
}

// Does not look the ID up first, unlike reading and renaming, which report an unknown one as not
// found.
base::Status DatastoreCollectionStorage::DeleteCollection(const std::string& id) {
  return db_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kCollectionsBucket);
    if (!bucket.ok()) return bucket.error();
    return bucket->Delete(id);
  });
}

base::Status DatastoreCollectionStorage::DeleteAllCollections() {
  return db_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kCollectionsBucket);
    if (!bucket.ok()) return bucket.error();
    // Keys are copied out before deleting, so the bucket is not changed during its own walk and no
    // view into it is kept.
    std::vector<std::string> keys;
    bucket->ForEach([&](std::string_view key, std::string_view) { keys.emplace_back(key); });
    for (const std::string& key : keys) {
      if (auto status = bucket->Delete(key); !status.ok()) return status;
    }
    return base::Ok();
  });
}

}  // namespace zorv::testingclient
