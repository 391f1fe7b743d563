#include "connection/storage.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/mutex.h"
#include "connection/settings_bucket.h"

namespace zorv::connection {
namespace {

std::string RecordKey(std::string_view id) { return std::string(kConnectionKeyPrefix) + std::string(id); }

base::Error NotFound(std::string_view id) {
  return base::Error("connection " + base::Quote(id) + " not found", base::ErrorKind::kNotFound);
}

// Visits the records in tx that hold a secret sealed with a key (not an
// empty one), but the one stored under except_key: first the one stored
// under first_key, then the others in key order.
base::Status VisitSealedRecords(datastore::Tx& tx, std::string_view except_key, const std::string& first_key,
                                const SealedVisit& visit) {
  auto bucket = tx.GetBucket(kConnectionBucket);
  if (!bucket) return base::Ok();
  if (!first_key.empty() && first_key != except_key) {
    auto value = bucket->Get(first_key);
    auto record = value ? SealedRecordOf(first_key, *value) : std::nullopt;
    if (record && !visit(*record)) return base::Ok();
  }
  bool more = true;
  bucket->ForEach([&](std::string_view key, std::string_view value) {
    if (!more || !key.starts_with(kConnectionKeyPrefix) || key == except_key || key == first_key) return;
    if (auto record = SealedRecordOf(key, value)) more = visit(*record);
  });
  return base::Ok();
}

class DatastoreConnectionStorage : public ConnectionStorage {
 public:
  DatastoreConnectionStorage(datastore::Datastore& db, std::shared_ptr<const SecretBox> secrets)
      : db_(db), secrets_(std::move(secrets)) {}

  base::Status CreateConnection(const Connection& connection) override {
    const std::string key = RecordKey(connection.id);
    std::optional<std::string> written;
    return Write(key, written, [&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.CreateBucketIfNotExists(kConnectionBucket);
      if (!bucket.ok()) return bucket.error();
      auto value = StoredFormIn(tx, connection, std::nullopt);
      if (!value.ok()) return value.error();
      written = *value;
      return bucket->Put(key, *value);
    });
  }

  base::Status UpdateConnection(const Connection& connection) override {
    const std::string key = RecordKey(connection.id);
    std::optional<std::string> written;
    return Write(key, written, [&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.CreateBucketIfNotExists(kConnectionBucket);
      if (!bucket.ok()) return bucket.error();
      auto stored = bucket->Get(key);
      if (!stored) return NotFound(connection.id);
      auto value = StoredFormIn(tx, connection, std::string(*stored));
      if (!value.ok()) return value.error();
      written = *value;
      return bucket->Put(key, *value);
    });
  }

  base::Status DeleteConnection(std::string_view id, const std::vector<ConnectionDataDeletion>& along) override {
    const std::string key = RecordKey(id);
    const std::optional<std::string> deleted;
    return Write(key, deleted, [&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.CreateBucketIfNotExists(kConnectionBucket);
      if (!bucket.ok()) return bucket.error();
      if (!bucket->Get(key)) {
        return base::Error::Wrap("cannot get connection with id " + base::Quote(id), NotFound(id));
      }
      auto settings = tx.CreateBucketIfNotExists(kConnectionSettingsBucket);
      if (!settings.ok()) return settings.error();
      if (settings->NestedBucket(id)) {
        if (base::Status status = settings->DeleteBucket(id); !status.ok()) {
          return base::Error::Wrap("failed to delete connection settings bucket for connection",
                                   status.error());
        }
      }
      for (const ConnectionDataDeletion& deletion : along) {
        if (base::Status status = deletion(tx, id); !status.ok()) return status;
      }
      return bucket->Delete(key);
    });
  }

  base::Result<Connection> GetConnection(std::string_view id, ReadMode mode) override {
    std::optional<std::string> value;
    auto status = db_.View([&](datastore::Tx& tx) -> base::Status {
      if (auto bucket = tx.GetBucket(kConnectionBucket)) value = bucket->Get(RecordKey(id));
      return base::Ok();
    });
    if (!status.ok()) return status.error();
    if (!value) return NotFound(id);
    return ReadStoredRecord(*value, mode, secrets_->Current());
  }

  base::Result<std::vector<Connection>> GetConnections() override {
    const SecretKey key = secrets_->Current();
    return ReadAll([&key](std::string_view value) {
      return ReadStoredRecord(value, ReadMode::kKeepUndecryptable, key);
    });
  }

  base::Result<std::shared_ptr<const ConnectionList>> ListConnections() override {
    // The key file is read each time: the kept list holds while it holds
    // the key the list was read with.
    const SecretKey key = secrets_->Current();
    uint64_t generation;
    {
      base::MutexLock lock(listed_mu_);
      if (listed_ && listed_key_->SameAs(key)) return listed_;
      generation = generation_;
    }
    ConnectionList::Entries entries;
    auto status = db_.View([&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.GetBucket(kConnectionBucket);
      if (!bucket) return base::Ok();
      bucket->ForEach([&](std::string_view record_key, std::string_view value) {
        if (record_key.starts_with(kConnectionKeyPrefix)) entries.push_back(DecodeListed(record_key, value, key));
      });
      return base::Ok();
    });
    if (!status.ok()) return status.error();
    auto list = std::make_shared<const ConnectionList>(std::move(entries));
    base::MutexLock lock(listed_mu_);
    // A write since the read began makes what was read stale.
    if (generation == generation_) {
      listed_ = list;
      listed_key_ = key;
    }
    return list;
  }

 private:
  // The stored form of a record, written in the transaction tx over the
  // value `stored` (none: written whole). Its secrets are sealed with the
  // key decided inside tx, so that no record changes between the decision
  // and the write; the record itself does not count among those that need
  // the key, but for the stored texts it keeps.
  base::Result<std::string> StoredFormIn(datastore::Tx& tx, const Connection& connection,
                                         const std::optional<std::string>& stored) {
    auto draft = StoredRecordDraft::Make(connection, stored, secrets_->Current());
    if (!draft.ok()) return draft.error();
    const std::string key = RecordKey(connection.id);
    const std::string last_sealed = LastSealed();
    auto others = [&](const SealedVisit& visit) { return VisitSealedRecords(tx, key, last_sealed, visit); };
    auto sealing = secrets_->KeyForSave(others, draft->kept(), draft->seals_text());
    if (!sealing.ok()) return sealing.error();
    auto value = draft->Write(*sealing);
    // The key opens what this save stores: the next save reads it first.
    if (value.ok() && sealing->has_key()) SetLastSealed(key);
    return value;
  }

  std::string LastSealed() EXCLUDES(last_sealed_mu_) {
    base::MutexLock lock(last_sealed_mu_);
    return last_sealed_;
  }
  void SetLastSealed(const std::string& key) EXCLUDES(last_sealed_mu_) {
    base::MutexLock lock(last_sealed_mu_);
    last_sealed_ = key;
  }

  static std::shared_ptr<const ConnectionList::Entry> DecodeListed(std::string_view key, std::string_view value,
                                                                   const SecretKey& secret_key) {
    base::Result<Connection> record = ReadStoredRecord(value, ReadMode::kSealed, secret_key);
    return std::make_shared<const ConnectionList::Entry>(ConnectionList::Entry{
        std::string(key), record.ok() ? std::move(*record) : Damaged(key, record.error())});
  }

  // A damaged record is listed by its key so that it can be deleted.
  static Connection Damaged(std::string_view key, const base::Error& error) {
    Connection damaged;
    damaged.id = std::string(key.substr(kConnectionKeyPrefix.size()));
    damaged.load_error = "cannot read stored connection: " + error.message();
    return damaged;
  }

  // Runs a write transaction that leaves `key` holding `*value_after` (no
  // value: deleted), which `fn` may set while it runs. Then the kept list is
  // followed by the next one, which shares every other record; a failed
  // write, which may have changed nothing or something, drops it, and so
  // does a key file that now holds another key than the list was read with
  // (one made on the way, put back or replaced). Writes are serialized so
  // that the kept list takes them in the order they were made.
  base::Status Write(const std::string& key, const std::optional<std::string>& value_after,
                     const datastore::TxFn& fn) {
    base::MutexLock write_lock(write_mu_);
    base::Status status = db_.Update(fn);
    const SecretKey secret_key = secrets_->Current();
    std::shared_ptr<const ConnectionList::Entry> changed;
    if (status.ok() && value_after) changed = DecodeListed(key, *value_after, secret_key);
    std::shared_ptr<const ConnectionList> kept;
    {
      base::MutexLock lock(listed_mu_);
      ++generation_;
      if (!status.ok() || !listed_ || !listed_key_->SameAs(secret_key)) {
        listed_.reset();
        return status;
      }
      kept = listed_;
    }
    // Only writes change the kept list, and they are serialized: it is still
    // the one taken above, and the next one is made outside the readers' lock.
    auto next = std::make_shared<const ConnectionList>(Apply(kept->entries(), key, std::move(changed)));
    base::MutexLock lock(listed_mu_);
    listed_ = std::move(next);
    return status;
  }

  static ConnectionList::Entries Apply(const ConnectionList::Entries& listed, const std::string& key,
                                       std::shared_ptr<const ConnectionList::Entry> changed) {
    auto at = std::lower_bound(listed.begin(), listed.end(), key,
                               [](const auto& entry, const std::string& k) { return entry->key < k; });
    const bool present = at != listed.end() && (*at)->key == key;
    ConnectionList::Entries next;
    next.reserve(listed.size() + 1);
    next.insert(next.end(), listed.begin(), at);
    if (changed) next.push_back(std::move(changed));
    next.insert(next.end(), present ? at + 1 : at, listed.end());
    return next;
  }

  template <typename Decode>
  base::Result<std::vector<Connection>> ReadAll(const Decode& decode) {
    std::vector<Connection> list;
    auto status = db_.View([&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.GetBucket(kConnectionBucket);
      if (!bucket) return base::Ok();
      bucket->ForEach([&](std::string_view key, std::string_view value) {
        if (!key.starts_with(kConnectionKeyPrefix)) return;
        base::Result<Connection> record = decode(value);
        list.push_back(record.ok() ? std::move(*record) : Damaged(key, record.error()));
      });
      return base::Ok();
    });
    if (!status.ok()) return status.error();
    return list;
  }

  datastore::Datastore& db_;
  std::shared_ptr<const SecretBox> secrets_;

  // Serializes writes (Write); taken before listed_mu_.
  base::Mutex write_mu_ ACQUIRED_BEFORE(listed_mu_);
  base::Mutex listed_mu_;
  uint64_t generation_ GUARDED_BY(listed_mu_) = 0;  // counts writes
  // None until listed (again after a failed write).
  std::shared_ptr<const ConnectionList> listed_ GUARDED_BY(listed_mu_);
  // The key the kept list was read with; set with listed_.
  std::optional<SecretKey> listed_key_ GUARDED_BY(listed_mu_);

  base::Mutex last_sealed_mu_;
  // The key of the record a save last sealed with the key file's key (a
  // write that fails leaves a name that is then not found, or not opened:
  // the next save reads every record).
  std::string last_sealed_ GUARDED_BY(last_sealed_mu_);
};

}  // namespace

base::Result<std::vector<SealedRecord>> SealedConnections(datastore::Datastore& db) {
  std::vector<SealedRecord> sealed;
  auto status = db.View([&](datastore::Tx& tx) -> base::Status {
    return VisitSealedRecords(tx, "", "", [&](const SealedRecord& record) {
      sealed.push_back(record);
      return true;
    });
  });
  if (!status.ok()) return status.error();
  return sealed;
}

base::Result<std::unique_ptr<ConnectionStorage>> NewDatastoreConnectionStorage(
    datastore::Datastore& db, std::shared_ptr<const SecretBox> secrets) {
  auto status = db.Update([](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kConnectionBucket);
    if (!bucket.ok()) return bucket.error();
    return base::Ok();
  });
  if (!status.ok()) return base::Error::Wrap("failed to setup connection bucket", status.error());
  return std::unique_ptr<ConnectionStorage>(
      new DatastoreConnectionStorage(db, std::move(secrets)));
}

}  // namespace zorv::connection
