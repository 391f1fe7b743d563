// The stored connections: bucket "connection" of the database, one record
// per key "connection:<id>", secrets encrypted with the SecretBox.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "connection/connection.h"
#include "connection/secrets.h"
#include "datastore/datastore.h"

namespace zorv::connection {

inline constexpr std::string_view kConnectionBucket = "connection";
inline constexpr std::string_view kConnectionKeyPrefix = "connection:";

enum class ReadMode {
  // A record whose secrets cannot be decrypted fails the read.
  kStrict,
  // Such a record is returned with empty secrets and `load_error` set.
  kKeepUndecryptable,
};

class ConnectionStorage {
 public:
  virtual ~ConnectionStorage() = default;

  // Stores the record under its ID, replacing one with that ID.
  virtual base::Status CreateConnection(const Connection& connection) = 0;
  // Replaces a stored record, keeping its creation time; "connection %q not
  // found" when none has that ID.
  virtual base::Status UpdateConnection(const Connection& connection) = 0;
  // Deletes the record and its settings bucket in one transaction. Works for
  // a record whose secrets cannot be decrypted.
  virtual base::Status DeleteConnection(std::string_view id) = 0;
  // "connection %q not found" when none has that ID.
  virtual base::Result<Connection> GetConnection(std::string_view id,
                                                 ReadMode mode = ReadMode::kStrict) = 0;
  // Every record in ID order; a record that cannot be decrypted or decoded
  // is listed with `load_error` set rather than failing the list.
  virtual base::Result<std::vector<Connection>> GetConnections() = 0;
  // Every record in ID order in the list form: no secret is decrypted, each
  // side says which secrets are stored (ConnectionDetails::stored_secrets).
  // A record the key does not open, or that cannot be decoded, is listed with
  // `load_error` set. The decoded list is kept in memory, and each write of
  // this storage updates the one record it changed there.
  virtual base::Result<std::vector<Connection>> ListConnections() = 0;
};

// Whether any record is stored; read at start-up before the key is loaded.
base::Result<bool> HasStoredConnections(datastore::Datastore& db);

// Creates the bucket "connection" when missing.
base::Result<std::unique_ptr<ConnectionStorage>> NewDatastoreConnectionStorage(
    datastore::Datastore& db, std::shared_ptr<const SecretBox> secrets);

}  // namespace zorv::connection
