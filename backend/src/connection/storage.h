// The stored connections: bucket "connection" of the database, one record
// per key "connection:<id>", secrets encrypted with the SecretBox.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "connection/connection.h"
#include "connection/secrets.h"
#include "connection/stored_form.h"
#include "datastore/datastore.h"

namespace zorv::connection {

inline constexpr std::string_view kConnectionBucket = "connection";
inline constexpr std::string_view kConnectionKeyPrefix = "connection:";

// The list form of every stored record, in key (ID) order. A list is never
// changed once made: a write makes the next list, which shares every record
// the write did not touch. A reader keeps its list as long as it likes
// without copying a record, and an entry at the same address in two lists is
// the same record.
class ConnectionList {
 public:
  struct Entry {
    std::string key;  // of the record in the database
    Connection record;
  };
  using Entries = std::vector<std::shared_ptr<const Entry>>;

  ConnectionList() = default;
  explicit ConnectionList(Entries entries) : entries_(std::move(entries)) {}

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Connection& operator[](size_t i) const { return entries_[i]->record; }
  const Entries& entries() const { return entries_; }

 private:
  Entries entries_;
};

// Deletes what another feature keeps in the database for a connection,
// inside the transaction that deletes the connection's record.
using ConnectionDataDeletion = std::function<base::Status(datastore::Tx& tx, std::string_view connection_id)>;

class ConnectionStorage {
 public:
  virtual ~ConnectionStorage() = default;

  // Stores the record under its ID, replacing one with that ID. Its secrets
  // are sealed with the key SecretBox::KeyForSave gives: a record with a
  // secret is refused (kind kFailedPrecondition, a text that names the
  // records and the way out) while the key that other records need is lost.
  virtual base::Status CreateConnection(const Connection& connection) = 0;
  // Replaces a stored record, keeping its creation time; "connection %q not
  // found" when none has that ID. The secrets it leaves empty keep their
  // stored texts byte for byte (StoredRecordDraft), so an update that gives
  // no new secret needs no key; one that does needs a key as in
  // CreateConnection, which must also open the stored texts it keeps.
  virtual base::Status UpdateConnection(const Connection& connection) = 0;
  // Deletes the record, its settings bucket and what `along` deletes in one
  // transaction: when one of them fails, nothing is deleted. Works for a
  // record whose secrets cannot be decrypted.
  virtual base::Status DeleteConnection(std::string_view id,
                                        const std::vector<ConnectionDataDeletion>& along = {}) = 0;
  // "connection %q not found" when none has that ID.
  virtual base::Result<Connection> GetConnection(std::string_view id,
                                                 ReadMode mode = ReadMode::kStrict) = 0;
  // Every record in ID order; a record that cannot be decrypted or decoded
  // is listed with `load_error` set rather than failing the list.
  virtual base::Result<std::vector<Connection>> GetConnections() = 0;
  // Every record in ID order in the list form (ReadMode::kSealed). A record
  // the key does not open, or that cannot be decoded, is listed with
  // `load_error` set. The decoded list is kept in memory and handed out
  // shared while the key file holds the key it was read with; each write of
  // this storage makes the next list, decoding only the one record it
  // changed.
  virtual base::Result<std::shared_ptr<const ConnectionList>> ListConnections() = 0;
};

// The stored records that hold a secret sealed with a key (an empty secret
// sealed needs none), by their names (else their IDs). While there are none,
// a new key loses nothing.
base::Result<std::vector<SealedRecord>> SealedConnections(datastore::Datastore& db);

// Creates the bucket "connection" when missing.
base::Result<std::unique_ptr<ConnectionStorage>> NewDatastoreConnectionStorage(
    datastore::Datastore& db, std::shared_ptr<const SecretBox> secrets);

}  // namespace zorv::connection
