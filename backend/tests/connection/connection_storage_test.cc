#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/rfc3339.h"
#include "connection/settings_bucket.h"
#include "connection/storage.h"
#include "datastore/datastore.h"
#include "platform/env.h"
#include "support/failing_env.h"
#include "support/temp_dir.h"

namespace zorv::connection {
namespace {

std::shared_ptr<const SecretBox> Box(unsigned char b) {
  SecretBox::Key key;
  key.fill(b);
  return std::make_shared<const SecretBox>(SecretBox::WithKey(key, platform::Env::Default()));
}

Connection SecretRecord(const std::string& id) {
  Connection c;
  c.id = id;
  c.name = "prod " + id;
  c.work_connection.url = "nats://alice:url-pass-123@127.0.0.1:4222";
  c.work_connection.authentication_type = "username_password";
  c.work_connection.username_password = UsernamePassword{"alice-user", "pw-secret-456"};
  ConnectionDetails sys;
  sys.url = "nats://127.0.0.1:4222";
  sys.authentication_type = "token";
  sys.token = "tok-secret-789";
  sys.nkey = "SUAKSEEDSECRETNKEY";
  c.sys_connection = sys;
  c.stream_settings.message_transformation.command = "jq .";
  c.created_at = std::chrono::system_clock::now();
  return c;
}

std::vector<std::string> Names(const base::Result<std::vector<SealedRecord>>& sealed) {
  std::vector<std::string> names;
  EXPECT_TRUE(sealed.ok());
  if (sealed.ok()) {
    for (const SealedRecord& record : *sealed) names.push_back(record.name);
  }
  return names;
}

std::vector<Connection> Records(const ConnectionList& list) {
  std::vector<Connection> records;
  for (size_t i = 0; i < list.size(); ++i) records.push_back(list[i]);
  return records;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    db_ = std::move(*opened);
    storage_ = Open(Box(1));
  }

  std::unique_ptr<ConnectionStorage> Open(std::shared_ptr<const SecretBox> box) {
    auto storage = NewDatastoreConnectionStorage(*db_, std::move(box));
    EXPECT_TRUE(storage.ok());
    return std::move(*storage);
  }

  nlohmann::json StoredJson(const std::string& id) {
    std::string value;
    EXPECT_TRUE(db_->View([&](datastore::Tx& tx) -> base::Status {
      value = *tx.GetBucket(kConnectionBucket)->Get("connection:" + id);
      return base::Ok();
    }).ok());
    return nlohmann::json::parse(value);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  std::unique_ptr<ConnectionStorage> storage_;
};

TEST_F(StorageTest, SecretsAreEncryptedAtRestAndReadBackPlain) {
  Connection c = SecretRecord("a1");
  ASSERT_TRUE(storage_->CreateConnection(c).ok());

  auto stored = StoredJson("a1");
  EXPECT_EQ(stored["work_connection"]["url"], "nats://alice:xxxxx@127.0.0.1:4222");
  EXPECT_EQ(stored["work_connection"]["token"].get<std::string>().size(), 56u);
  EXPECT_FALSE(stored.contains("valid"));
  EXPECT_FALSE(stored["sys_connection"].contains("username_password"));

  ASSERT_TRUE(db_->Close().ok());
  std::string bytes = testsupport::ReadFileText(dir_.Join("zorv.db"));
  ASSERT_FALSE(bytes.empty());
  for (const char* secret : {"url-pass-123", "alice-user", "pw-secret-456", "tok-secret-789",
                             "SUAKSEEDSECRETNKEY"}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  auto reopened = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
  ASSERT_TRUE(reopened.ok());
  db_ = std::move(*reopened);
  storage_ = Open(Box(1));

  auto read = storage_->GetConnection("a1");
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->work_connection.url, c.work_connection.url);
  EXPECT_EQ(read->work_connection.username_password->username, "alice-user");
  EXPECT_EQ(read->work_connection.username_password->password, "pw-secret-456");
  EXPECT_EQ(read->sys_connection->token, "tok-secret-789");
  EXPECT_EQ(read->sys_connection->nkey, "SUAKSEEDSECRETNKEY");
  EXPECT_FALSE(read->sys_connection->username_password.has_value());
  EXPECT_EQ(read->stream_settings.message_transformation.command, "jq .");
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(read->created_at - c.created_at).count(), 0);
}

TEST_F(StorageTest, ListsInIdOrderAndKeepsUndecryptableRecords) {
  auto list = storage_->GetConnections();
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());

  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("b")).ok());
  ASSERT_TRUE(Open(Box(2))->CreateConnection(SecretRecord("a")).ok());  // another key
  ASSERT_TRUE(db_->Update([](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.GetBucket(kConnectionBucket);
    if (base::Status status = bucket->Put("connection:c-damaged", "{not json"); !status.ok()) return status;
    if (base::Status status =
            bucket->Put("connection:c-wrong-types", R"({"id":5,"work_connection":{"url":true}})");
        !status.ok()) {
      return status;
    }
    return bucket->Put("other:zzz", "{}");
  }).ok());

  list = storage_->GetConnections();
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 4u);
  for (int i : {2, 3}) {
    EXPECT_EQ((*list)[i].id, i == 2 ? "c-damaged" : "c-wrong-types");
    EXPECT_TRUE((*list)[i].load_error.starts_with("cannot read stored connection: ")) << (*list)[i].load_error;
    EXPECT_TRUE(storage_->DeleteConnection((*list)[i].id).ok());
  }
  list->resize(2);
  EXPECT_EQ((*list)[0].id, "a");
  EXPECT_NE((*list)[0].load_error, "");
  EXPECT_EQ((*list)[0].work_connection.url, "nats://alice:xxxxx@127.0.0.1:4222");
  EXPECT_EQ((*list)[0].work_connection.username_password->password, "");
  EXPECT_EQ((*list)[1].id, "b");
  EXPECT_EQ((*list)[1].load_error, "");

  EXPECT_FALSE(storage_->GetConnection("a").ok());
  EXPECT_TRUE(storage_->GetConnection("a", ReadMode::kKeepUndecryptable).ok());
  // It can still be deleted.
  EXPECT_TRUE(storage_->DeleteConnection("a").ok());
  EXPECT_EQ(storage_->GetConnections()->size(), 1u);
}

TEST_F(StorageTest, UpdateKeepsCreationTimeAndNeedsAStoredRecord) {
  Connection c = SecretRecord("u");
  ASSERT_TRUE(storage_->CreateConnection(c).ok());
  Connection changed = c;
  changed.name = "renamed";
  changed.created_at = {};
  ASSERT_TRUE(storage_->UpdateConnection(changed).ok());
  auto read = storage_->GetConnection("u");
  EXPECT_EQ(read->name, "renamed");
  EXPECT_EQ(StoredJson("u")["created_at"], nlohmann::json(base::FormatRfc3339(c.created_at)));

  changed.id = "missing";
  auto err = storage_->UpdateConnection(changed);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message(), "connection \"missing\" not found");
  EXPECT_EQ(storage_->GetConnection("missing").error().message(), "connection \"missing\" not found");
}

TEST_F(StorageTest, DeleteTakesTheSettingsBucketAlong) {
  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("d")).ok());
  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("keep")).ok());
  ASSERT_TRUE(db_->Update([](datastore::Tx& tx) -> base::Status {
    auto first = GetConnectionSettingsBucketForConnection(tx, "d");
    if (!first.ok()) return first.error();
    if (base::Status status = first->Put("view_state", "{}"); !status.ok()) return status;
    auto again = GetConnectionSettingsBucketForConnection(tx, "d");
    if (!again.ok() || again->Get("view_state") != "{}") return base::Error("not the same bucket");
    return GetConnectionSettingsBucketForConnection(tx, "keep").status();
  }).ok());
  // Only read-write transactions may open it.
  EXPECT_FALSE(db_->View([](datastore::Tx& tx) {
    return GetConnectionSettingsBucketForConnection(tx, "d").status();
  }).ok());

  ASSERT_TRUE(storage_->DeleteConnection("d").ok());
  EXPECT_TRUE(db_->View([](datastore::Tx& tx) -> base::Status {
    auto settings = tx.GetBucket(kConnectionSettingsBucket);
    EXPECT_FALSE(settings->NestedBucket("d").has_value());
    EXPECT_TRUE(settings->NestedBucket("keep").has_value());
    return base::Ok();
  }).ok());

  auto err = storage_->DeleteConnection("d");
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message(), "cannot get connection with id \"d\": connection \"d\" not found");
  // A connection without settings bucket is deleted too.
  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("plain")).ok());
  EXPECT_TRUE(storage_->DeleteConnection("plain").ok());
}

// The list form carries no secret: only which secrets are stored, and the
// user name the list shows.
TEST_F(StorageTest, ListFormDecryptsNoSecretAndChecksTheKeyOnce) {
  Connection token_only;
  token_only.id = "t";
  token_only.name = "token only";
  token_only.work_connection.url = "nats://127.0.0.1:4222";
  token_only.work_connection.authentication_type = "token";
  token_only.work_connection.token = "tok-secret";
  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("s")).ok());
  ASSERT_TRUE(storage_->CreateConnection(token_only).ok());
  token_only.id = "t-other-key";
  ASSERT_TRUE(Open(Box(2))->CreateConnection(token_only).ok());

  auto list = storage_->ListConnections();
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ((*list)->size(), 3u);
  const Connection& s = (**list)[0];
  EXPECT_EQ(s.load_error, "");
  EXPECT_EQ(s.work_connection.url, "nats://alice:xxxxx@127.0.0.1:4222");
  EXPECT_EQ(s.work_connection.username_password->username, "alice-user");
  EXPECT_EQ(s.work_connection.username_password->password, "");
  ASSERT_TRUE(s.work_connection.stored_secrets.has_value());
  EXPECT_TRUE(HasPassword(s.work_connection));
  EXPECT_FALSE(HasToken(s.work_connection));
  EXPECT_EQ(s.sys_connection->token, "");
  EXPECT_EQ(s.sys_connection->nkey, "");
  EXPECT_TRUE(HasToken(*s.sys_connection));
  EXPECT_TRUE(HasNkey(*s.sys_connection));
  EXPECT_FALSE(HasPassword(*s.sys_connection));

  const Connection& t = (**list)[1];
  EXPECT_EQ(t.id, "t");
  EXPECT_EQ(t.load_error, "");
  EXPECT_EQ(t.work_connection.token, "");
  EXPECT_TRUE(HasToken(t.work_connection));
  // Without a user name the key is checked on a stored empty secret. What
  // is stored stays known when the key does not open it.
  const Connection& other = (**list)[2];
  EXPECT_EQ(other.id, "t-other-key");
  EXPECT_TRUE(other.load_error.starts_with("cannot decrypt connection secrets: ")) << other.load_error;
  EXPECT_TRUE(HasToken(other.work_connection));

  // A record read in full still has its secrets.
  EXPECT_EQ(storage_->GetConnection("t")->work_connection.token, "tok-secret");
}

// Lists are shared and never change: a reader holding one keeps what it
// read, and the next list shares every record the write did not touch.
TEST_F(StorageTest, AWriteMakesTheNextListAndLeavesAHeldOneAsItWas) {
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(storage_->CreateConnection(SecretRecord(id)).ok());
  auto before = storage_->ListConnections();
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(*storage_->ListConnections(), *before) << "no write, the same list";

  Connection b = SecretRecord("b");
  b.name = "renamed";
  ASSERT_TRUE(storage_->UpdateConnection(b).ok());
  auto after = storage_->ListConnections();
  ASSERT_TRUE(after.ok());
  ASSERT_NE(*after, *before);
  EXPECT_EQ((**before)[1].name, "prod b");
  EXPECT_EQ((**after)[1].name, "renamed");
  EXPECT_EQ(&(**before)[0], &(**after)[0]);
  EXPECT_EQ(&(**before)[2], &(**after)[2]);

  ASSERT_TRUE(storage_->DeleteConnection("a").ok());
  ASSERT_EQ((**before).size(), 3u);
  auto last = storage_->ListConnections();
  ASSERT_EQ((**last).size(), 2u);
  EXPECT_EQ(&(**last)[1], &(**after)[2]);
}

TEST_F(StorageTest, KeptListFollowsTheWritesAndAFailedWriteDropsIt) {
  auto put_behind_its_back = [&](const std::string& id) {
    ASSERT_TRUE(db_->Update([&](datastore::Tx& tx) -> base::Status {
      return tx.GetBucket(kConnectionBucket)->Put("connection:" + id, R"({"id":")" + id + R"(","name":"raw"})");
    }).ok());
  };
  auto ids = [&](ConnectionStorage& storage) {
    std::vector<std::string> out;
    auto list = storage.ListConnections();
    EXPECT_TRUE(list.ok());
    if (list.ok()) {
      for (size_t i = 0; i < (*list)->size(); ++i) out.push_back((**list)[i].id);
    }
    return out;
  };
  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("b")).ok());
  EXPECT_EQ(ids(*storage_), std::vector<std::string>{"b"});
  // A record stored around the storage is not seen: the list is kept.
  put_behind_its_back("x");
  EXPECT_EQ(ids(*storage_), std::vector<std::string>{"b"});

  // Each write changes its one record of the kept list, in ID order.
  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("c")).ok());
  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("a")).ok());
  EXPECT_EQ(ids(*storage_), (std::vector<std::string>{"a", "b", "c"}));
  Connection c = SecretRecord("c");
  c.name = "renamed";
  ASSERT_TRUE(storage_->UpdateConnection(c).ok());
  ASSERT_TRUE(storage_->DeleteConnection("b").ok());
  auto kept = storage_->ListConnections();
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ((*kept)->size(), 2u);
  EXPECT_EQ((**kept)[1].name, "renamed");

  // The kept records are those a fresh read decodes, less the one stored around it.
  ASSERT_TRUE(storage_->DeleteConnection("x").ok());
  auto fresh = Open(Box(1))->ListConnections();
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(Records(**storage_->ListConnections()), Records(**fresh));

  // A failed write drops the kept list.
  put_behind_its_back("d");
  EXPECT_FALSE(storage_->DeleteConnection("missing").ok());
  EXPECT_EQ(ids(*storage_), (std::vector<std::string>{"a", "c", "d"}));
}

// A box over a configuration folder without a key file.
std::shared_ptr<const SecretBox> Keyless(const std::string& config_dir, platform::Env& env = platform::Env::Default()) {
  return std::make_shared<const SecretBox>(SecretBox::ForConfigDir(config_dir, env));
}

// Without a key, a record without secrets is stored all the same, its empty
// secrets stored empty, and holds no sealed text; a record whose secrets are
// all empty needs no key either when they were sealed.
TEST_F(StorageTest, RecordsWithoutSecretsNeedNoKey) {
  auto keyless = Open(Keyless(dir_.Join("config")));
  Connection plain;
  plain.id = "p1";
  plain.name = "plain";
  plain.work_connection.url = "nats://127.0.0.1:4222";
  plain.work_connection.username_password = UsernamePassword{"", ""};
  ASSERT_TRUE(keyless->CreateConnection(plain).ok());
  EXPECT_EQ(StoredJson("p1")["work_connection"]["token"], "");
  EXPECT_EQ(StoredJson("p1")["work_connection"]["username_password"]["password"], "");
  auto read = keyless->GetConnection("p1");
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->work_connection.token, "");
  EXPECT_TRUE(read->load_error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("config/secret.key"))) << "no key made";
  EXPECT_EQ(Names(SealedConnections(*db_)), std::vector<std::string>{});

  // Stored with a key, its empty secrets are sealed, and still need no key:
  // they read back empty without one.
  Connection sealed = plain;
  sealed.id = "p2";
  ASSERT_TRUE(storage_->CreateConnection(sealed).ok());
  EXPECT_EQ(StoredJson("p2")["work_connection"]["token"].get<std::string>().size(), 56u);
  EXPECT_EQ(Names(SealedConnections(*db_)), std::vector<std::string>{});
  auto unsealed = keyless->GetConnection("p2");
  ASSERT_TRUE(unsealed.ok()) << unsealed.error().message();
  EXPECT_EQ(unsealed->work_connection.username_password, (UsernamePassword{"", ""}));

  Connection secret = plain;
  secret.id = "p3";
  secret.name = "";
  secret.work_connection.username_password = UsernamePassword{"", "pw"};
  ASSERT_TRUE(storage_->CreateConnection(secret).ok());
  EXPECT_EQ(Names(SealedConnections(*db_)), std::vector<std::string>{"p3"}) << "named by its ID";
}

// The key is gone while records hold text sealed with it: a secret is saved
// only once none does. A record under the lost key may be saved again with
// its secrets given anew (it is written over whole), or deleted. A disk that
// is full while the new key is written gives its error and leaves nothing.
TEST_F(StorageTest, ALostKeyIsReplacedOnlyOnceNoOtherRecordNeedsIt) {
  const std::string config = dir_.Join("config");
  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("l1")).ok());
  ASSERT_TRUE(storage_->CreateConnection(SecretRecord("l2")).ok());
  testsupport::FullDiskEnv disk;
  auto keyless = Open(Keyless(config, disk));

  auto refused = keyless->CreateConnection(SecretRecord("s1"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::kFailedPrecondition);
  EXPECT_EQ(refused.error().message(),
            "connection secret key file " + config + "/secret.key is missing, and the stored secrets of the "
            "connections \"prod l1\", \"prod l2\" were encrypted with its key: put the key file back, or delete "
            "those connections, then save again");
  EXPECT_EQ(keyless->GetConnection("s1").error().kind(), base::ErrorKind::kNotFound);

  Connection again = SecretRecord("l1");
  again.work_connection.username_password->password = "given anew";
  auto refused_update = keyless->UpdateConnection(again);
  ASSERT_FALSE(refused_update.ok());
  EXPECT_NE(refused_update.error().message().find("the connection \"prod l2\" were"), std::string::npos)
      << refused_update.error().message();
  ASSERT_TRUE(keyless->DeleteConnection("l2").ok());

  disk.full = true;
  auto failed = keyless->UpdateConnection(again);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "cannot create connection secret key file " + config + "/secret.key: No space left on device");
  EXPECT_EQ(testsupport::FolderNames(config), std::vector<std::string>{}) << "nothing left behind";
  EXPECT_EQ(Names(SealedConnections(*db_)), std::vector<std::string>{"prod l1"}) << "stored as it was";

  disk.full = false;
  ASSERT_TRUE(keyless->UpdateConnection(again).ok());
  ASSERT_TRUE(keyless->CreateConnection(SecretRecord("s1")).ok());
  auto reopened = Open(Keyless(config));
  for (const char* id : {"l1", "s1"}) {
    auto read = reopened->GetConnection(id);
    ASSERT_TRUE(read.ok()) << id << ": " << read.error().message();
    EXPECT_EQ(read->sys_connection->token, "tok-secret-789") << id;
  }
  EXPECT_EQ(reopened->GetConnection("l1")->work_connection.username_password->password, "given anew");
}

// A key file put back while the backend runs is taken at the next read: the
// records listed without it are listed again, opened.
TEST_F(StorageTest, AKeyFilePutBackIsTakenAtTheNextRead) {
  const std::string config = dir_.Join("config");
  auto made = Open(Keyless(config));
  ASSERT_TRUE(made->CreateConnection(SecretRecord("k1")).ok());
  const std::string key = testsupport::ReadFileText(config + "/secret.key");
  std::filesystem::remove(config + "/secret.key");

  auto keyless = Open(Keyless(config));
  auto listed = keyless->ListConnections();
  ASSERT_TRUE(listed.ok());
  EXPECT_NE((**listed)[0].load_error, "");

  testsupport::WriteFileText(config + "/secret.key", key);
  listed = keyless->ListConnections();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ((**listed)[0].load_error, "");
  EXPECT_EQ(keyless->GetConnection("k1")->sys_connection->token, "tok-secret-789");
}

// An update that gives no new secret (the edit form sends none back) keeps
// every stored text as it is, byte for byte, whatever the key file holds; one
// that gives a secret is refused while the key the stored texts need is lost,
// and leaves the record as it was.
TEST_F(StorageTest, AnUpdateWithoutANewSecretKeepsTheStoredTextsWhateverTheKeyFileHolds) {
  const std::string config = dir_.Join("config");
  const std::string key_file = config + "/secret.key";
  Connection record = SecretRecord("k");
  record.sys_connection->nkey.clear();  // a token side keeps only its token
  ASSERT_TRUE(Open(Keyless(config))->CreateConnection(record).ok());
  const nlohmann::json before = StoredJson("k");
  const std::string key = testsupport::ReadFileText(key_file);

  Connection edit = record;
  edit.name = "renamed";
  edit.work_connection.url = before["work_connection"]["url"];
  edit.work_connection.username_password = UsernamePassword{"", ""};
  edit.sys_connection->token.clear();
  Connection given = edit;
  given.sys_connection->token = "tok-new";

  struct State {
    const char* name;
    std::function<void()> apply;
  };
  const State states[] = {
      {"the key", [] {}},
      {"missing", [&] { std::filesystem::remove(key_file); }},
      {"empty", [&] { testsupport::WriteFileText(key_file, ""); }},
      {"another key", [&] { testsupport::WriteFileText(key_file, std::string(32, 'o')); }},
      {"a folder",
       [&] {
         std::filesystem::remove(key_file);
         std::filesystem::create_directory(key_file);
       }},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    state.apply();
    auto storage = Open(Keyless(config));
    ASSERT_TRUE(storage->UpdateConnection(edit).ok());
    nlohmann::json after = StoredJson("k");
    EXPECT_EQ(after["name"], "renamed");
    EXPECT_EQ(after["work_connection"], before["work_connection"]);
    EXPECT_EQ(after["sys_connection"], before["sys_connection"]);
    if (std::string(state.name) != "the key") {
      auto refused = storage->UpdateConnection(given);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().kind(), base::ErrorKind::kFailedPrecondition);
      EXPECT_TRUE(refused.error().message().ends_with(
          "the stored secrets of the connection \"renamed\" were encrypted with " +
          std::string(std::string(state.name) == "another key" ? "the key it held before" : "its key") +
          ": put the key file back, or delete that connection, then save again"))
          << refused.error().message();
      EXPECT_EQ(StoredJson("k"), after);
    }
    std::filesystem::remove_all(key_file);
    testsupport::WriteFileText(key_file, key);
  }
  auto storage = Open(Keyless(config));
  ASSERT_TRUE(storage->UpdateConnection(given).ok());
  auto read = storage->GetConnection("k");
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->work_connection.username_password->password, "pw-secret-456");
  EXPECT_EQ(read->work_connection.url, record.work_connection.url);
  EXPECT_EQ(read->sys_connection->token, "tok-new");
}

}  // namespace
}  // namespace zorv::connection
