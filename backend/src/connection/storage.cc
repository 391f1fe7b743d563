#include "connection/storage.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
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
    try {
      return DeserializeJson(text, mode);
    } catch (const nlohmann::json::exception& e) {
      // A field of the wrong type in a damaged record.
      return base::Error(std::string("invalid stored connection record: ") + e.what());
    }
  }

 private:
  base::Result<Connection> DeserializeJson(std::string_view text, ReadMode mode) const {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return base::Error("invalid stored connection record");
    Connection c;
    c.id = j.value("id", "");
    c.name = j.value("name", "");
    std::string load_error;
    if (j.contains("work_connection")) {
      c.work_connection = DeserializeDetails(j["work_connection"], load_error);
    }
    if (j.contains("sys_connection") && j["sys_connection"].is_object()) {
      c.sys_connection = DeserializeDetails(j["sys_connection"], load_error);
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
    if (!load_error.empty()) {
      if (mode == ReadMode::kStrict) return base::Error(load_error, base::ErrorKind::kDataLoss);
      ClearSecrets(c.work_connection);
      if (c.sys_connection) ClearSecrets(*c.sys_connection);
      c.load_error = std::move(load_error);
    }
    return c;
  }

  static void ClearSecrets(ConnectionDetails& d) {
    d.token.clear();
    d.nkey.clear();
    if (d.username_password) *d.username_password = {};
    d.url = RedactURL(d.url);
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
      auto user = secrets_.Encrypt(d.username_password->username);
      if (!user.ok()) return user.error();
      auto pass = secrets_.Encrypt(d.username_password->password);
      if (!pass.ok()) return pass.error();
      j["username_password"] = {{"username", std::move(*user)}, {"password", std::move(*pass)}};
    }
    auto token = secrets_.Encrypt(d.token);
    if (!token.ok()) return token.error();
    j["token"] = std::move(*token);
    auto nkey = secrets_.Encrypt(d.nkey);
    if (!nkey.ok()) return nkey.error();
    j["nkey"] = std::move(*nkey);
    if (!d.creds_file_path.empty()) j["creds_file_path"] = d.creds_file_path;
    return j;
  }

  std::string Open(const Json& j, const char* key, std::string& load_error) const {
    if (!j.contains(key) || !j[key].is_string()) return "";
    auto plain = secrets_.Decrypt(j[key].get<std::string>());
    if (plain.ok()) return std::move(*plain);
    if (load_error.empty()) load_error = "cannot decrypt connection secrets: " + plain.error().message();
    return "";
  }

  ConnectionDetails DeserializeDetails(const Json& j, std::string& load_error) const {
    ConnectionDetails d;
    if (!j.is_object()) return d;
    d.context_connection = j.value("context_connection", false);
    d.context_name = j.value("context_name", "");
    d.context_file_path = j.value("context_file_path", "");
    d.url = j.value("url", "");
    if (j.contains("url_secret")) {
      std::string full = Open(j, "url_secret", load_error);
      if (!full.empty()) d.url = std::move(full);
    }
    d.authentication_type = j.value("authentication_type", "");
    if (auto it = j.find("username_password"); it != j.end() && it->is_object()) {
      d.username_password = UsernamePassword{Open(*it, "username", load_error),
                                             Open(*it, "password", load_error)};
    }
    d.token = Open(j, "token", load_error);
    d.nkey = Open(j, "nkey", load_error);
    d.creds_file_path = j.value("creds_file_path", "");
    return d;
  }

  const SecretBox& secrets_;
};

class DatastoreConnectionStorage : public ConnectionStorage {
 public:
  DatastoreConnectionStorage(datastore::Datastore& db, std::shared_ptr<const SecretBox> secrets)
      : db_(db), secrets_(std::move(secrets)), codec_(*secrets_) {}

  base::Status CreateConnection(const Connection& connection) override {
    auto value = codec_.Serialize(connection);
    if (!value.ok()) return value.error();
    return db_.Update([&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.CreateBucketIfNotExists(kConnectionBucket);
      if (!bucket.ok()) return bucket.error();
      return bucket->Put(RecordKey(connection.id), *value);
    });
  }

  base::Status UpdateConnection(const Connection& connection) override {
    return db_.Update([&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.CreateBucketIfNotExists(kConnectionBucket);
      if (!bucket.ok()) return bucket.error();
      auto stored = bucket->Get(RecordKey(connection.id));
      if (!stored) return NotFound(connection.id);
      auto existing = codec_.Deserialize(*stored, ReadMode::kKeepUndecryptable);
      if (!existing.ok()) {
        return base::Error::Wrap("failed to deserialize existing connection", existing.error());
      }
      Connection updated = connection;
      updated.created_at = existing->created_at;
      auto value = codec_.Serialize(updated);
      if (!value.ok()) return value.error();
      return bucket->Put(RecordKey(connection.id), *value);
    });
  }

  base::Status DeleteConnection(std::string_view id) override {
    return db_.Update([&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.CreateBucketIfNotExists(kConnectionBucket);
      if (!bucket.ok()) return bucket.error();
      if (!bucket->Get(RecordKey(id))) {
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
      return bucket->Delete(RecordKey(id));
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
    return codec_.Deserialize(*value, mode);
  }

  base::Result<std::vector<Connection>> GetConnections() override {
    std::vector<Connection> list;
    auto status = db_.View([&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.GetBucket(kConnectionBucket);
      if (!bucket) return base::Ok();
      bucket->ForEach([&](std::string_view key, std::string_view value) {
        if (!key.starts_with(kConnectionKeyPrefix)) return;
        auto record = codec_.Deserialize(value, ReadMode::kKeepUndecryptable);
        if (!record.ok()) {
          // A damaged record is listed by its key so that it can be deleted.
          Connection damaged;
          damaged.id = std::string(key.substr(kConnectionKeyPrefix.size()));
          damaged.load_error = "cannot read stored connection: " + record.error().message();
          list.push_back(std::move(damaged));
          return;
        }
        list.push_back(std::move(*record));
      });
      return base::Ok();
    });
    if (!status.ok()) return status.error();
    return list;
  }

 private:
  datastore::Datastore& db_;
  std::shared_ptr<const SecretBox> secrets_;
  Codec codec_;
};

}  // namespace

base::Result<bool> HasStoredConnections(datastore::Datastore& db) {
  bool any = false;
  auto status = db.View([&](datastore::Tx& tx) -> base::Status {
    if (auto bucket = tx.GetBucket(kConnectionBucket)) {
      bucket->ForEach([&](std::string_view key, std::string_view) {
        if (key.starts_with(kConnectionKeyPrefix)) any = true;
      });
    }
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  return any;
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
