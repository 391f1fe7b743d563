// The stored form of a connection record: compact JSON whose secrets are
// sealed with the connection secret key (connection/secrets.h). Reading it
// back with a key, writing it for a save, and telling which stored records
// hold sealed text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "connection/connection.h"
#include "connection/secrets.h"

namespace zorv::connection {

enum class ReadMode {
  // A record whose secrets cannot be decrypted fails the read.
  kStrict,
  // Such a record is returned with empty secrets and `load_error` set.
  kKeepUndecryptable,
  // The list form: the secrets stay sealed and `stored_secrets` of each side
  // says which are stored (also when the key does not open them); only the
  // user name, which answers show, is decrypted. A record the key does not
  // open has `load_error` set.
  kSealed,
};

// A stored record read with `key`. A value that is not a record fails; in
// kStrict mode, so does a record whose secrets the key does not open, with
// kind kFailedPrecondition when the key is lost or another (the user can
// put it back) and kDataLoss when no key could open them. An empty secret,
// sealed or not, reads as empty under any key and without one, so a record
// whose secrets are all empty needs no key.
base::Result<Connection> ReadStoredRecord(std::string_view value, ReadMode mode, const SecretKey& key);

// The stored form a save writes. An empty secret of the record (a password,
// token or NKey seed, a user name) keeps the stored one as it is stored,
// byte for byte, when the side's authentication type uses it, and so does a
// URL given in its stored, redacted form; a secret given again unchanged
// keeps its stored text too. So a save that gives no new secret seals
// nothing and needs no key. A context side keeps no stored secret.
class StoredRecordDraft {
 public:
  // `stored`: the value the save writes over, kept from; none for a record
  // written whole. `now` opens stored texts to compare them and to restore
  // a redacted URL (which fails when it cannot).
  static base::Result<StoredRecordDraft> Make(const Connection& record, const std::optional<std::string>& stored,
                                              const SecretKey& now);

  // Whether the save seals a non-empty secret.
  bool seals_text() const { return seals_text_; }
  // A stored text the save keeps, with the stored record's name: the key
  // the save seals with must open it.
  const std::optional<SealedRecord>& kept() const { return kept_; }

  // The value to store: given secrets sealed with `key`, empty ones sealed
  // too (without a key they are stored empty).
  base::Result<std::string> Write(const SecretKey& key) const;

  // One secret as the save stores it: a stored text kept as it is, or plain
  // text sealed with the save's key. An empty plain text keeps the stored
  // sealed empty text when the save's key opens it or the save has none.
  struct Slot {
    std::string kept;
    std::string plain;
    std::string stored_empty;
  };
  struct Side {
    std::string url;  // redacted
    std::optional<Slot> url_secret;
    std::optional<Slot> username;  // with password, when the side has the pair
    std::optional<Slot> password;
    Slot token;
    Slot nkey;
  };

 private:
  StoredRecordDraft() = default;

  Connection record_;
  std::vector<Side> sides_;  // work, then sys
  bool seals_text_ = false;
  std::optional<SealedRecord> kept_;
};

// How the user knows a stored record that holds a secret sealed with a key,
// and one of those texts; none when it holds none (empty secrets sealed
// need no key). A record that cannot be read counts as holding one (no key
// opens it): nobody can tell that it does not.
std::optional<SealedRecord> SealedRecordOf(std::string_view key, std::string_view value);

}  // namespace zorv::connection
