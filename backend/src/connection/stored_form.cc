#include "connection/stored_form.h"

#include <utility>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "base/json_members.h"
#include "base/rfc3339.h"
#include "connection/url.h"

namespace zorv::connection {
namespace {

using Json = nlohmann::ordered_json;

// The text under key in j; empty when there is none.
std::string TextOf(const Json* j, const char* key) {
  return j ? base::StringMember(*j, key) : "";
}

const Json* ObjectOf(const Json* j, const char* key) {
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(key);
  return it != j->end() && it->is_object() ? &*it : nullptr;
}

// The first stored text of a side that holds a secret (not an empty one,
// sealed or not); empty when it holds none.
std::string FirstSecretText(const Json* side) {
  for (const Json* holder : {side, ObjectOf(side, "username_password")}) {
    for (const char* key : {"url_secret", "username", "password", "token", "nkey"}) {
      if (std::string text = TextOf(holder, key); SecretBox::HoldsText(text)) return text;
    }
  }
  return "";
}

// --- Reading ----------------------------------------------------------------

class Reader {
 public:
  Reader(ReadMode mode, const SecretKey& key) : mode_(mode), key_(key) {}

  base::Result<Connection> Read(std::string_view text) {
    try {
      return ReadJson(text);
    } catch (const nlohmann::json::exception& e) {
      // A field of the wrong type in a damaged record.
      return base::Error(std::string("invalid stored connection record: ") + e.what());
    }
  }

 private:
  bool listing() const { return mode_ == ReadMode::kSealed; }

  base::Result<Connection> ReadJson(std::string_view text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return base::Error("invalid stored connection record");
    Connection c;
    c.id = j.value("id", "");
    c.name = j.value("name", "");
    if (j.contains("work_connection")) c.work_connection = ReadDetails(j["work_connection"]);
    if (j.contains("sys_connection") && j["sys_connection"].is_object()) {
      c.sys_connection = ReadDetails(j["sys_connection"]);
    }
    if (auto it = j.find("stream_settings"); it != j.end() && it->is_object()) {
      c.stream_settings.realtime_mode_disabled = it->value("realtime_mode_disabled", false);
      if (auto mt = it->find("message_transformation_settings"); mt != it->end() && mt->is_object()) {
        c.stream_settings.message_transformation.dir = mt->value("dir", "");
        c.stream_settings.message_transformation.command = mt->value("command", "");
        c.stream_settings.message_transformation.transform_in_lists = mt->value("transform_in_lists", false);
      }
    }
    if (auto it = j.find("kv_settings"); it != j.end() && it->is_object()) {
      c.kv_settings.key_listing_disabled = it->value("key_listing_disabled", false);
    }
    if (auto it = j.find("created_at"); it != j.end() && it->is_string()) {
      auto t = base::ParseRfc3339(it->get<std::string>());
      if (t.ok()) c.created_at = *t;
    }
    if (!load_error_.empty()) {
      if (mode_ == ReadMode::kStrict) return base::Error(load_error_, load_error_kind_);
      ClearSecrets(c.work_connection);
      if (c.sys_connection) ClearSecrets(*c.sys_connection);
      c.load_error = std::move(load_error_);
    }
    return c;
  }

  // Which secrets are stored stays known: it is read from their lengths.
  static void ClearSecrets(ConnectionDetails& d) {
    d.token.clear();
    d.nkey.clear();
    if (d.username_password) *d.username_password = {};
    d.url = RedactURL(d.url);
  }

  std::string Open(const Json& j, const char* key) {
    if (!j.contains(key) || !j[key].is_string()) return "";
    const std::string& stored = j[key].get_ref<const std::string&>();
    // An empty secret reads as empty under any key, and without one.
    if (SecretBox::SealsEmpty(stored)) return "";
    auto plain = key_.Decrypt(stored);
    key_checked_ = true;
    if (plain.ok()) return std::move(*plain);
    NoteFailure(plain.error());
    return "";
  }

  void NoteFailure(const base::Error& error) {
    if (!load_error_.empty()) return;
    load_error_ = "cannot decrypt connection secrets: " + error.message();
    // A key that is lost or another is a state the user can change; text
    // that no key opens is damage.
    if (error.Is(base::ErrorKind::kFailedPrecondition)) load_error_kind_ = base::ErrorKind::kFailedPrecondition;
  }

  static bool Stored(const Json* j, const char* key) { return SecretBox::HoldsText(TextOf(j, key)); }

  // Checks the key on one sealed text of a side whose user name did not,
  // when the side holds a secret: a stored empty secret, which reveals
  // nothing, else any. A side whose secrets are all empty needs no key.
  void CheckKey(const Json& j) {
    if (key_checked_ || FirstSecretText(&j).empty()) return;
    std::string sealed;
    for (const char* key : {"token", "nkey"}) {
      std::string text = TextOf(&j, key);
      if (!text.empty() && !SecretBox::HoldsText(text)) sealed = std::move(text);
    }
    for (const Json* holder : {&j, ObjectOf(&j, "username_password")}) {
      for (const char* key : {"url_secret", "password", "token", "nkey"}) {
        if (sealed.empty()) sealed = TextOf(holder, key);
      }
    }
    if (sealed.empty()) return;
    key_checked_ = true;
    if (base::Status status = key_.Verify(sealed); !status.ok()) NoteFailure(status.error());
  }

  ConnectionDetails ReadDetails(const Json& j) {
    ConnectionDetails d;
    if (!j.is_object()) return d;
    d.context_connection = j.value("context_connection", false);
    d.context_name = j.value("context_name", "");
    d.context_file_path = j.value("context_file_path", "");
    d.url = j.value("url", "");
    if (!listing() && j.contains("url_secret")) {
      std::string full = Open(j, "url_secret");
      if (!full.empty()) d.url = std::move(full);
    }
    d.authentication_type = j.value("authentication_type", "");
    const Json* pair = ObjectOf(&j, "username_password");
    if (pair) {
      std::string username = Open(*pair, "username");
      std::string password = listing() ? "" : Open(*pair, "password");
      d.username_password = UsernamePassword{std::move(username), std::move(password)};
    }
    if (listing()) {
      d.stored_secrets = ConnectionDetails::StoredSecrets{Stored(pair, "password"), Stored(&j, "token"),
                                                          Stored(&j, "nkey"), Stored(pair, "username")};
      CheckKey(j);
    } else {
      d.token = Open(j, "token");
      d.nkey = Open(j, "nkey");
    }
    d.creds_file_path = j.value("creds_file_path", "");
    return d;
  }

  const ReadMode mode_;
  const SecretKey& key_;
  std::string load_error_;
  base::ErrorKind load_error_kind_ = base::ErrorKind::kDataLoss;
  bool key_checked_ = false;
};

// --- Writing ----------------------------------------------------------------

using Slot = StoredRecordDraft::Slot;
using DraftSide = StoredRecordDraft::Side;

// A secret the save gives (empty: none), the stored one being let go.
Slot Given(std::string plain, std::string stored) {
  Slot slot;
  if (plain.empty() && !stored.empty() && !SecretBox::HoldsText(stored)) slot.stored_empty = std::move(stored);
  slot.plain = std::move(plain);
  return slot;
}

// A secret the side uses: an empty one keeps the stored one, and so does
// the same one given again (when `now` opens the stored one).
Slot GivenOrKept(std::string plain, std::string stored, const SecretKey& now) {
  bool keep = plain.empty() && SecretBox::HoldsText(stored);
  if (!plain.empty() && SecretBox::HoldsText(stored)) {
    auto opened = now.Decrypt(stored);
    if (opened.ok()) {
      keep = *opened == plain;
      OPENSSL_cleanse(opened->data(), opened->size());
    }
  }
  if (!keep) return Given(std::move(plain), std::move(stored));
  Slot slot;
  slot.kept = std::move(stored);
  return slot;
}

// The URL of a side: the stored one when it is given back as stored
// (redacted), else the given one with any redacted user information that
// stands for the stored one's put back.
base::Status DraftURL(const std::string& url, const Json* stored, const SecretKey& now, DraftSide& side) {
  const std::string stored_url = TextOf(stored, "url");
  const std::string stored_secret = TextOf(stored, "url_secret");
  if (!stored_secret.empty() && url == stored_url) {
    side.url = stored_url;
    side.url_secret = Slot{stored_secret, "", ""};
    return base::Ok();
  }
  std::string full = url;
  if (!stored_secret.empty() && UsesRedactedUserInfo(url, stored_url)) {
    auto opened = now.Decrypt(stored_secret);
    if (!opened.ok()) return base::Error::Wrap("cannot restore the user information of the stored URL", opened.error());
    full = RestoreRedactedUserInfo(url, *opened);
    OPENSSL_cleanse(opened->data(), opened->size());
  }
  side.url = RedactURL(full);
  if (HasURLUserInfo(full)) side.url_secret = Given(std::move(full), "");
  return base::Ok();
}

base::Result<DraftSide> DraftSideOf(const ConnectionDetails& d, const Json* stored, const SecretKey& now) {
  // A context side keeps no stored secret.
  if (d.context_connection) stored = nullptr;
  DraftSide side;
  if (base::Status url = DraftURL(d.url, stored, now, side); !url.ok()) return url.error();
  const Json* stored_pair = ObjectOf(stored, "username_password");
  std::optional<UsernamePassword> pair = d.username_password;
  // A side of this type sent without its pair keeps the stored one whole.
  if (!pair && stored_pair && d.authentication_type == kAuthUsernamePassword) pair.emplace();
  if (pair) {
    side.username = GivenOrKept(pair->username, TextOf(stored_pair, "username"), now);
    side.password = GivenOrKept(pair->password, TextOf(stored_pair, "password"), now);
  }
  auto slot = [&](const std::string& plain, const char* key, std::string_view type) {
    return UsesCredential(d.authentication_type, type) ? GivenOrKept(plain, TextOf(stored, key), now)
                                                        : Given(plain, TextOf(stored, key));
  };
  side.token = slot(d.token, "token", kAuthToken);
  side.nkey = slot(d.nkey, "nkey", kAuthNkey);
  return side;
}

// The stored text of one slot, sealed with key (none: nothing is sealed).
base::Result<std::string> WriteSlot(const Slot& slot, const SecretKey& key) {
  if (!slot.kept.empty()) return slot.kept;
  if (!slot.plain.empty()) return key.Encrypt(slot.plain);
  if (!slot.stored_empty.empty() && (!key.has_key() || key.Verify(slot.stored_empty).ok())) return slot.stored_empty;
  // An empty secret is sealed too while there is a key, so that the list
  // can check the key of a record's secrets without opening one; without a
  // key it is stored empty. Either way it reads back empty under any key.
  if (!key.has_key()) return std::string();
  return key.Encrypt("");
}

base::Result<Json> WriteSide(const ConnectionDetails& d, const DraftSide& side, const SecretKey& key) {
  Json j = Json::object();
  if (d.context_connection) j["context_connection"] = true;
  if (!d.context_name.empty()) j["context_name"] = d.context_name;
  if (!d.context_file_path.empty()) j["context_file_path"] = d.context_file_path;
  if (!side.url.empty()) {
    // The URL is kept in the clear only without its user information;
    // the full URL goes sealed beside it.
    j["url"] = side.url;
    if (side.url_secret) {
      auto sealed = WriteSlot(*side.url_secret, key);
      if (!sealed.ok()) return sealed.error();
      j["url_secret"] = std::move(*sealed);
    }
  }
  if (!d.authentication_type.empty()) j["authentication_type"] = d.authentication_type;
  if (side.username && side.password) {
    auto user = WriteSlot(*side.username, key);
    if (!user.ok()) return user.error();
    auto pass = WriteSlot(*side.password, key);
    if (!pass.ok()) return pass.error();
    j["username_password"] = {{"username", std::move(*user)}, {"password", std::move(*pass)}};
  }
  auto token = WriteSlot(side.token, key);
  if (!token.ok()) return token.error();
  j["token"] = std::move(*token);
  auto nkey = WriteSlot(side.nkey, key);
  if (!nkey.ok()) return nkey.error();
  j["nkey"] = std::move(*nkey);
  if (!d.creds_file_path.empty()) j["creds_file_path"] = d.creds_file_path;
  return j;
}

// Every slot of a side, for a look at all of them.
std::vector<const Slot*> SlotsOf(const DraftSide& side) {
  std::vector<const Slot*> slots = {&side.token, &side.nkey};
  for (const auto* slot : {&side.url_secret, &side.username, &side.password}) {
    if (*slot) slots.push_back(&**slot);
  }
  return slots;
}

std::string NameOf(const Json& j, std::string id) {
  std::string name = TextOf(&j, "name");
  return name.empty() ? id : name;
}

}  // namespace

base::Result<Connection> ReadStoredRecord(std::string_view value, ReadMode mode, const SecretKey& key) {
  return Reader(mode, key).Read(value);
}

base::Result<StoredRecordDraft> StoredRecordDraft::Make(const Connection& record,
                                                        const std::optional<std::string>& stored,
                                                        const SecretKey& now) {
  StoredRecordDraft draft;
  draft.record_ = record;
  Json before;
  if (stored) {
    before = Json::parse(*stored, nullptr, false);
    if (before.is_discarded() || !before.is_object()) {
      return base::Error::Wrap("failed to deserialize existing connection",
                               base::Error("invalid stored connection record"));
    }
    draft.record_.created_at = {};
    if (auto t = base::ParseRfc3339(TextOf(&before, "created_at")); t.ok()) draft.record_.created_at = *t;
  }
  const Json* stored_work = ObjectOf(&before, "work_connection");
  const Json* stored_sys = ObjectOf(&before, "sys_connection");
  auto work = DraftSideOf(record.work_connection, stored_work, now);
  if (!work.ok()) return work.error();
  draft.sides_.push_back(std::move(*work));
  if (record.sys_connection) {
    auto sys = DraftSideOf(*record.sys_connection, stored_sys, now);
    if (!sys.ok()) return sys.error();
    draft.sides_.push_back(std::move(*sys));
  }
  for (const DraftSide& side : draft.sides_) {
    for (const Slot* slot : SlotsOf(side)) {
      if (!slot->plain.empty()) draft.seals_text_ = true;
      if (!slot->kept.empty() && !draft.kept_) {
        draft.kept_ = SealedRecord{NameOf(before, record.id), slot->kept};
      }
    }
  }
  return draft;
}

base::Result<std::string> StoredRecordDraft::Write(const SecretKey& key) const {
  const Connection& c = record_;
  Json j;
  j["id"] = c.id;
  j["name"] = c.name;
  auto work = WriteSide(c.work_connection, sides_[0], key);
  if (!work.ok()) return work.error();
  j["work_connection"] = std::move(*work);
  if (c.sys_connection) {
    auto sys = WriteSide(*c.sys_connection, sides_[1], key);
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

std::optional<SealedRecord> SealedRecordOf(std::string_view key, std::string_view value) {
  Json j = Json::parse(value, nullptr, false);
  std::string id(key.substr(key.find(':') + 1));
  if (j.is_discarded() || !j.is_object()) return SealedRecord{id, ""};
  for (const char* side : {"work_connection", "sys_connection"}) {
    std::string sealed = FirstSecretText(ObjectOf(&j, side));
    if (!sealed.empty()) return SealedRecord{NameOf(j, id), std::move(sealed)};
  }
  return std::nullopt;
}

}  // namespace zorv::connection
