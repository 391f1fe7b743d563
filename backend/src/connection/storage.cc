#include "connection/storage.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/mutex.h"
#include "base/rfc3339.h"
#include "connection/settings_bucket.h"
#include "connection/url.h"

namespace zorv::connection {
namespace {

using Json = nlohmann::ordered_json;

std::string RecordKey(std::string_view id) { return std::string(kConnectionKeyPrefix) + std::string(id); }

base::Error NotFound(std::string_view id) {
  return base::Error("connection " + base::Quote(id) + " not found", base::ErrorKind::kNotFound);
}

class Codec {
 public:
  explicit Codec(const SecretBox& secrets) : secrets_(secrets) {}

  base::Result<std::string> Serialize(const Connection& c) const {
    Json j;
    j["id"] = c.id;
    j["name"] = c.name;
    auto work = SerializeDetails(c.work_connection);
    if (!work.ok()) return work.error();
    j["work_connection"] = std::move(*work);
    if (c.sys_connection) {
      auto sys = SerializeDetails(*c.sys_connection);
      if (!sys.ok()) return sys.error();
      j["sys_connection"] = std::move(*sys);
    }
    const auto& mt = c.stream_settings.message_transformation;
    Json transformation = Json::object();
    if (!mt.dir.empty()) transformation["dir"] = mt.dir;
    if (!mt.command.empty()) transformation["command"] = mt.command;
    if (mt.transform_in_lists) transformation["transform_in_lists"] = true;
    j["stream_settings"] = {{"realtime_mode_disabled", c.stream_settings.realtime_mode_disabled},
                            {"message_transformation_settings", std::move(transformation)}};
    j["kv_settings"] = {{"key_listing_disabled", c.kv_settings.key_listing_disabled}};
    j["created_at"] = base::FormatRfc3339(c.created_at);
    try {
      return j.dump();
    } catch (const nlohmann::json::exception& e) {
      return base::Error(std::string("cannot encode connection record: ") + e.what());
    }
  }

  // With kKeepUndecryptable a secret that cannot be decrypted leaves the
  // record's secrets empty and its load_error set.
  base::Result<Connection> Deserialize(std::string_view text, ReadMode mode) const {
    return Guarded(text, Reading{mode == ReadMode::kKeepUndecryptable, /*listing=*/false});
  }

  // The list form: the secrets stay encrypted and only whether each is
  // stored is read from its length; the user name, which the list shows, is
  // decrypted. One small decryption per record (the user name, else an empty
  // secret) tells whether the key opens it; when not, load_error is set.
  base::Result<Connection> DeserializeForList(std::string_view text) const {
    return Guarded(text, Reading{/*keep_undecryptable=*/true, /*listing=*/true});
  }

 private:
  struct Reading {
    bool keep_undecryptable;
    bool listing;
  };

  // What reading one record found out about its secrets.
  struct SecretsRead {
    std::string load_error;
    bool key_checked = false;
  };

  base::Result<Connection> Guarded(std::string_view text, Reading reading) const {
    try {
      return DeserializeJson(text, reading);
    } catch (const nlohmann::json::exception& e) {
      // A field of the wrong type in a damaged record.
      return base::Error(std::string("invalid stored connection record: ") + e.what());
    }
  }

  base::Result<Connection> DeserializeJson(std::string_view text, Reading reading) const {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return base::Error("invalid stored connection record");
    Connection c;
    c.id = j.value("id", "");
    c.name = j.value("name", "");
    SecretsRead secrets;
    if (j.contains("work_connection")) {
      c.work_connection = DeserializeDetails(j["work_connection"], reading, secrets);
    }
    if (j.contains("sys_connection") && j["sys_connection"].is_object()) {
      c.sys_connection = DeserializeDetails(j["sys_connection"], reading, secrets);
    }
    if (auto it = j.find("stream_settings"); it != j.end() && it->is_object()) {
      c.stream_settings.realtime_mode_disabled = it->value("realtime_mode_disabled", false);
      if (auto mt = it->find("message_transformation_settings"); mt != it->end() && mt->is_object()) {
        c.stream_settings.message_transformation.dir = mt->value("dir", "");
        c.stream_settings.message_transformation.command = mt->value("command", "");
        c.stream_settings.message_transformation.transform_in_lists =
            mt->value("transform_in_lists", false);
      }
    }
    if (auto it = j.find("kv_settings"); it != j.end() && it->is_object()) {
      c.kv_settings.key_listing_disabled = it->value("key_listing_disabled", false);
    }
    if (auto it = j.find("created_at"); it != j.end() && it->is_string()) {
      auto t = base::ParseRfc3339(it->get<std::string>());
      if (t.ok()) c.created_at = *t;
    }
    if (!secrets.load_error.empty()) {
      if (!reading.keep_undecryptable) return base::Error(secrets.load_error, base::ErrorKind::kDataLoss);
      ClearSecrets(c.work_connection);
      if (c.sys_connection) ClearSecrets(*c.sys_connection);
      c.load_error = std::move(secrets.load_error);
    }
    return c;
  }

  static void ClearSecrets(ConnectionDetails& d) {
    d.token.clear();
    d.nkey.clear();
    if (d.username_password) *d.username_password = {};
    d.url = RedactURL(d.url);
    d.stored_secrets.reset();
  }

  base::Result<Json> SerializeDetails(const ConnectionDetails& d) const {
    Json j = Json::object();
    if (d.context_connection) j["context_connection"] = true;
    if (!d.context_name.empty()) j["context_name"] = d.context_name;
    if (!d.context_file_path.empty()) j["context_file_path"] = d.context_file_path;
    if (!d.url.empty()) {
      // The URL is kept in the clear only without its user information;
      // the full URL goes encrypted beside it.
      j["url"] = RedactURL(d.url);
      if (HasURLUserInfo(d.url)) {
        auto sealed = secrets_.Encrypt(d.url);
        if (!sealed.ok()) return sealed.error();
        j["url_secret"] = std::move(*sealed);
      }
    }
    if (!d.authentication_type.empty()) j["authentication_type"] = d.authentication_type;
    if (d.username_password) {
      auto user = Seal(d.username_password->username);
      if (!user.ok()) return user.error();
      auto pass = Seal(d.username_password->password);
      if (!pass.ok()) return pass.error();
      j["username_password"] = {{"username", std::move(*user)}, {"password", std::move(*pass)}};
    }
    auto token = Seal(d.token);
    if (!token.ok()) return token.error();
    j["token"] = std::move(*token);
    auto nkey = Seal(d.nkey);
    if (!nkey.ok()) return nkey.error();
    j["nkey"] = std::move(*nkey);
    if (!d.creds_file_path.empty()) j["creds_file_path"] = d.creds_file_path;
    return j;
  }

  // An empty secret is sealed too while a key can be had; without one it
  // is stored empty (and reads back empty), so that a record without
  // secrets never needs the key.
  base::Result<std::string> Seal(std::string_view plain) const {
    auto sealed = secrets_.Encrypt(plain);
    if (!sealed.ok() && plain.empty() && sealed.error().kind() == base::ErrorKind::kFailedPrecondition) {
      return std::string();
    }
    return sealed;
  }

  std::string Open(const Json& j, const char* key, SecretsRead& read) const {
    if (!j.contains(key) || !j[key].is_string()) return "";
    auto plain = secrets_.Decrypt(j[key].get<std::string>());
    read.key_checked = true;
    if (plain.ok()) return std::move(*plain);
    NoteFailure(plain.error(), read);
    return "";
  }

  static void NoteFailure(const base::Error& error, SecretsRead& read) {
    if (read.load_error.empty()) read.load_error = "cannot decrypt connection secrets: " + error.message();
  }

  static bool Stored(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() && SecretBox::HoldsText(it->get_ref<const std::string&>());
  }

  // Checks the key on a stored empty secret, which reveals nothing.
  void CheckKeyOnEmptySecret(const Json& j, SecretsRead& read) const {
    if (read.key_checked) return;
    for (const char* key : {"token", "nkey"}) {
      auto it = j.find(key);
      if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty() || Stored(j, key)) {
        continue;
      }
      read.key_checked = true;
      if (base::Status status = secrets_.Verify(it->get_ref<const std::string&>()); !status.ok()) {
        NoteFailure(status.error(), read);
      }
      return;
    }
  }

  ConnectionDetails DeserializeDetails(const Json& j, Reading reading, SecretsRead& read) const {
    ConnectionDetails d;
    if (!j.is_object()) return d;
    d.context_connection = j.value("context_connection", false);
    d.context_name = j.value("context_name", "");
    d.context_file_path = j.value("context_file_path", "");
    d.url = j.value("url", "");
    if (!reading.listing && j.contains("url_secret")) {
      std::string full = Open(j, "url_secret", read);
      if (!full.empty()) d.url = std::move(full);
    }
    d.authentication_type = j.value("authentication_type", "");
    if (auto it = j.find("username_password"); it != j.end() && it->is_object()) {
      std::string username = Open(*it, "username", read);
      std::string password = reading.listing ? "" : Open(*it, "password", read);
      d.username_password = UsernamePassword{std::move(username), std::move(password)};
    }
    if (reading.listing) {
      auto pair = j.find("username_password");
      d.stored_secrets = ConnectionDetails::StoredSecrets{
          pair != j.end() && pair->is_object() && Stored(*pair, "password"), Stored(j, "token"),
          Stored(j, "nkey")};
      CheckKeyOnEmptySecret(j, read);
    } else {
      d.token = Open(j, "token", read);
      d.nkey = Open(j, "nkey", read);
    }
    d.creds_file_path = j.value("creds_file_path", "");
    return d;
  }

  const SecretBox& secrets_;
};

bool HoldsSealedText(const Json& details) {
  if (!details.is_object()) return false;
  auto filled = [](const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
  };
  if (filled(details, "token") || filled(details, "nkey") || filled(details, "url_secret")) return true;
  auto pair = details.find("username_password");
  return pair != details.end() && pair->is_object() && (filled(*pair, "username") || filled(*pair, "password"));
}

// How the user knows a stored record that holds sealed text: its name, else
// its ID; none when it holds none. A record that cannot be read counts as
// holding sealed text: nobody can tell that it does not.
std::optional<std::string> SealedRecordName(std::string_view key, std::string_view value) {
  Json j = Json::parse(value, nullptr, false);
  std::string id(key.substr(kConnectionKeyPrefix.size()));
  if (j.is_discarded() || !j.is_object()) return id;
  for (const char* side : {"work_connection", "sys_connection"}) {
    auto it = j.find(side);
    if (it == j.end() || !HoldsSealedText(*it)) continue;
    auto name = j.find("name");
    const bool named = name != j.end() && name->is_string() && !name->get_ref<const std::string&>().empty();
    return named ? name->get<std::string>() : id;
  }
  return std::nullopt;
}

// The names of the records in tx that hold sealed text (an empty secret
// sealed included), but the one stored under except_key.
std::vector<std::string> SealedRecordNames(datastore::Tx& tx, std::string_view except_key) {
  std::vector<std::string> names;
  auto bucket = tx.GetBucket(kConnectionBucket);
  if (!bucket) return names;
  bucket->ForEach([&](std::string_view key, std::string_view value) {
    if (!key.starts_with(kConnectionKeyPrefix) || key == except_key) return;
    if (auto name = SealedRecordName(key, value)) names.push_back(std::move(*name));
  });
  return names;
}

// Whether storing the record seals a secret (an empty one is stored empty
// without a key).
bool SealsText(const ConnectionDetails& d) {
  return !d.token.empty() || !d.nkey.empty() || HasURLUserInfo(d.url) ||
         (d.username_password && (!d.username_password->username.empty() || !d.username_password->password.empty()));
}

bool SealsText(const Connection& c) {
  return SealsText(c.work_connection) || (c.sys_connection && SealsText(*c.sys_connection));
}

class DatastoreConnectionStorage : public ConnectionStorage {
 public:
  DatastoreConnectionStorage(datastore::Datastore& db, std::shared_ptr<const SecretBox> secrets)
      : db_(db), secrets_(std::move(secrets)), codec_(*secrets_) {}

  base::Status CreateConnection(const Connection& connection) override {
    const std::string key = RecordKey(connection.id);
    std::optional<std::string> written;
    return Write(key, written, [&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.CreateBucketIfNotExists(kConnectionBucket);
      if (!bucket.ok()) return bucket.error();
      auto value = SerializeIn(tx, connection);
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
      auto existing = codec_.Deserialize(*stored, ReadMode::kKeepUndecryptable);
      if (!existing.ok()) {
        return base::Error::Wrap("failed to deserialize existing connection", existing.error());
      }
      Connection updated = connection;
      updated.created_at = existing->created_at;
      auto value = SerializeIn(tx, updated);
      if (!value.ok()) return value.error();
      written = *value;
      return bucket->Put(key, *value);
    });
  }

  base::Status DeleteConnection(std::string_view id) override {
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
      return bucket->Delete(key);
    });
  }

  base::Result<Connection> GetConnection(std::string_view id, ReadMode mode) override {
    TakeKeyFileBack();
    std::optional<std::string> value;
    auto status = db_.View([&](datastore::Tx& tx) -> base::Status {
      if (auto bucket = tx.GetBucket(kConnectionBucket)) value = bucket->Get(RecordKey(id));
      return base::Ok();
    });
    if (!status.ok()) return status.error();
    if (!value) return NotFound(id);
    return codec_.Deserialize(*value, mode);
  }

  base::Result<std::vector<Connection>> GetConnections() override {
    TakeKeyFileBack();
    return ReadAll([this](std::string_view value) {
      return codec_.Deserialize(value, ReadMode::kKeepUndecryptable);
    });
  }

  base::Result<std::shared_ptr<const ConnectionList>> ListConnections() override {
    TakeKeyFileBack();
    uint64_t generation;
    {
      base::MutexLock lock(listed_mu_);
      if (listed_) return listed_;
      generation = generation_;
    }
    ConnectionList::Entries entries;
    auto status = db_.View([&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.GetBucket(kConnectionBucket);
      if (!bucket) return base::Ok();
      bucket->ForEach([&](std::string_view key, std::string_view value) {
        if (key.starts_with(kConnectionKeyPrefix)) entries.push_back(DecodeListed(key, value));
      });
      return base::Ok();
    });
    if (!status.ok()) return status.error();
    auto list = std::make_shared<const ConnectionList>(std::move(entries));
    base::MutexLock lock(listed_mu_);
    // A write since the read began makes what was read stale.
    if (generation == generation_) listed_ = list;
    return list;
  }

 private:
  // The stored form of a record, written in the transaction tx. A record
  // with a secret needs a key: one is made only while no other record in tx
  // holds text sealed with the key that is gone (the record itself is
  // written over whole).
  base::Result<std::string> SerializeIn(datastore::Tx& tx, const Connection& connection) {
    if (SealsText(connection)) {
      base::Status keyed =
          secrets_->EnsureKey([&] { return SealedRecordNames(tx, RecordKey(connection.id)); });
      if (!keyed.ok()) return keyed.error();
    }
    return codec_.Serialize(connection);
  }

  // A key file put back while the backend runs is taken at the next read;
  // the records listed without it are read again.
  void TakeKeyFileBack() {
    if (!secrets_->TakeKeyFileBack()) return;
    base::MutexLock lock(listed_mu_);
    ++generation_;
    listed_.reset();
  }

  std::shared_ptr<const ConnectionList::Entry> DecodeListed(std::string_view key, std::string_view value) const {
    base::Result<Connection> record = codec_.DeserializeForList(value);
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
  // does a key taken or made on the way. Writes are
  // serialized so that the kept list takes them in the order they were made.
  base::Status Write(const std::string& key, const std::optional<std::string>& value_after,
                     const datastore::TxFn& fn) {
    base::MutexLock write_lock(write_mu_);
    const bool had_key = secrets_->has_key();
    base::Status status = db_.Update(fn);
    std::shared_ptr<const ConnectionList::Entry> changed;
    if (status.ok() && value_after) changed = DecodeListed(key, *value_after);
    std::shared_ptr<const ConnectionList> kept;
    {
      base::MutexLock lock(listed_mu_);
      ++generation_;
      // A key taken or made opens records that were listed without one.
      if (!status.ok() || had_key != secrets_->has_key()) {
        listed_.reset();
        return status;
      }
      kept = listed_;
    }
    if (!kept) return status;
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
  Codec codec_;

  // Serializes writes (Write); taken before listed_mu_.
  base::Mutex write_mu_ ACQUIRED_BEFORE(listed_mu_);
  base::Mutex listed_mu_;
  uint64_t generation_ GUARDED_BY(listed_mu_) = 0;  // counts writes
  // None until listed (again after a failed write).
  std::shared_ptr<const ConnectionList> listed_ GUARDED_BY(listed_mu_);
};

}  // namespace

base::Result<std::vector<std::string>> SealedConnectionNames(datastore::Datastore& db) {
  std::vector<std::string> names;
  auto status = db.View([&](datastore::Tx& tx) -> base::Status {
    names = SealedRecordNames(tx, "");
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  return names;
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
