#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "connection/dto.h"
#include "connection/manager.h"
#include "connection/records.h"
#include "connection/validity.h"
#include "datastore/datastore.h"
#include "errutil/validation_error.h"
#include "platform/env.h"
#include "support/temp_dir.h"

namespace zorv::connection {
namespace {

ConnectionDetails URLSide(std::string auth) {
  ConnectionDetails d;
  d.url = "nats://127.0.0.1:4222";
  d.authentication_type = std::move(auth);
  return d;
}

ContextReader NoContexts() { return ContextReader(platform::Env::Default(), ContextReader::Options{}); }

TEST(ValidationTest, URLSideRules) {
  testsupport::TempDir dir;
  const std::string creds = dir.Join("user.creds");
  testsupport::WriteFileText(creds, "creds");
  struct Case {
    std::string name;
    ConnectionDetails side;
    std::string message;  // "" when valid
  };
  auto with = [](ConnectionDetails d, auto change) { change(d); return d; };
  Case cases[] = {
      {"no url", with(URLSide("none"), [](auto& d) { d.url.clear(); }), "url for sys connection not defined"},
      {"no auth type", URLSide(""), "authentication type for sys connection not defined"},
      {"none", URLSide("none"), ""},
      {"unknown type", URLSide("kerberos"),
       "unknown authentication type \"kerberos\" for sys connection: use none, username_password, token, nkey or "
       "credsFile"},

      {"no pair", URLSide("username_password"), "username for sys connection not defined"},
      {"empty user", with(URLSide("username_password"), [](auto& d) { d.username_password = UsernamePassword{"", "p"}; }),
       "username for sys connection not defined"},
      {"empty password", with(URLSide("username_password"), [](auto& d) { d.username_password = UsernamePassword{"u", ""}; }), ""},
      {"no token", URLSide("token"), "token for sys connection not defined"},
      {"no nkey", URLSide("nkey"), "nkey for sys connection not defined"},
      {"no creds", URLSide("credsFile"), "creds file for sys connection not defined"},
      {"relative creds", with(URLSide("credsFile"), [](auto& d) { d.creds_file_path = "user.creds"; }),
       "path to the creds file must be an absolute path"},
      {"missing creds", with(URLSide("credsFile"), [&](auto& d) { d.creds_file_path = creds + ".gone"; }),
       "cannot access creds file (path: " + creds + ".gone): No such file or directory"},
      {"creds", with(URLSide("credsFile"), [&](auto& d) { d.creds_file_path = creds; }), ""},
  };
  ContextReader contexts = NoContexts();
  for (const auto& c : cases) {
    auto err = ValidateConnectionDetails(c.side, "sys", contexts);
    if (c.message.empty()) {
      EXPECT_TRUE(err.ok()) << c.name << ": " << err.error().message();
    } else {
      ASSERT_FALSE(err.ok()) << c.name;
      EXPECT_EQ(err.error().message(), c.message) << c.name;
      EXPECT_TRUE(errutil::IsValidationError(err.error())) << c.name;
    }
  }
  // A context side takes its credentials from its context, whatever its type.
  Connection record;
  record.work_connection = URLSide("kerberos");
  record.work_connection.context_connection = true;
  EXPECT_TRUE(CheckAuthenticationTypes(record).ok());
  record.work_connection.context_connection = false;
  EXPECT_FALSE(CheckAuthenticationTypes(record).ok());
}

TEST(ValidationTest, ContextSideRulesAndRecordRules) {
  ContextReader contexts = NoContexts();
  ConnectionDetails side;
  side.context_connection = true;
  EXPECT_EQ(ValidateConnectionDetails(side, "work", contexts).error().message(),
            "context connection for work requires context name or file path");
  side.context_name = "   ";
  EXPECT_EQ(ValidateConnectionDetails(side, "work", contexts).error().message(),
            "invalid work context file (path: ): path to the file must be an absolute path");
  side.context_name = " prod ";
  EXPECT_EQ(ValidateConnectionDetails(side, "work", contexts).error().message(),
            "cannot get nats context by name for work connection: nats context  prod  not found");

  Connection c;
  c.work_connection = URLSide("none");
  c.sys_connection = URLSide("none");
  c.sys_connection->url.clear();
  EXPECT_EQ(ValidateConnection(c, contexts).error().message(), "url for sys connection not defined");

  JudgeConnection(c, contexts, {});
  EXPECT_FALSE(c.valid);
  EXPECT_TRUE(c.work_connection.valid);
  EXPECT_FALSE(c.sys_connection->valid);
  EXPECT_EQ(c.sys_connection->non_valid_reason, "url for sys connection not defined");
}

TEST(ValidationTest, StoredTextsHaveLengthLimits) {
  ContextReader contexts = NoContexts();
  auto valid = [] {
    Connection c;
    c.name = std::string(50, 'n');
    c.work_connection = URLSide("token");
    c.work_connection.token = "t";
    c.sys_connection = URLSide("none");
    return c;
  };
  struct Case {
    std::string name;
    void (*change)(Connection&);
    std::string message;
  };
  const std::string huge(50u << 20, 'x');
  static const std::string kOver(4097, 'x');
  const Case cases[] = {
      {"name at the limit", [](Connection&) {}, ""},
      {"name one over", [](Connection& c) { c.name += "n"; }, "name must be at most 50 characters"},
      {"work url", [](Connection& c) { c.work_connection.url = kOver; },
       "url for work connection must be at most 4096 characters"},
      {"work token", [](Connection& c) { c.work_connection.token = kOver; },
       "token for work connection must be at most 4096 characters"},
      {"sys context name", [](Connection& c) { c.sys_connection->context_name = kOver; },
       "context name for sys connection must be at most 4096 characters"},
      {"transformation command", [](Connection& c) { c.stream_settings.message_transformation.command = kOver; },
       "message transformation command must be at most 4096 characters"},
  };
  for (const Case& c : cases) {
    Connection connection = valid();
    c.change(connection);
    const base::Status err = ValidateConnection(connection, contexts);
    if (c.message.empty()) {
      EXPECT_TRUE(err.ok()) << c.name << ": " << err.error().message();
      continue;
    }
    ASSERT_FALSE(err.ok()) << c.name;
    EXPECT_EQ(err.error().message(), c.message) << c.name;
    EXPECT_TRUE(errutil::IsValidationError(err.error())) << c.name;
  }
  Connection named_huge = valid();
  named_huge.name = huge;
  EXPECT_EQ(ValidateConnection(named_huge, contexts).error().message(), "name must be at most 50 characters");
}

TEST(CleanConnAttributesTest, KeepsOnlyWhatTheChoicesUse) {
  auto full = [](std::string auth) {
    ConnectionDetails d = URLSide(std::move(auth));
    d.username_password = UsernamePassword{"u", "p"};
    d.token = "t";
    d.nkey = "n";
    d.creds_file_path = "/c";
    return d;
  };
  struct Case {
    std::string auth;
    bool pair, token, nkey, creds;
  } cases[] = {
      {"none", false, false, false, false},       {"username_password", true, false, false, false},
      {"token", false, true, false, false},       {"nkey", false, false, true, false},
      {"credsFile", false, false, false, true},   {"other", true, true, true, true},
  };
  for (const auto& c : cases) {
    Connection record;
    record.work_connection = full(c.auth);
    record.sys_connection = full(c.auth);
    CleanConnAttributes(record);
    for (const auto* d : {&record.work_connection, &*record.sys_connection}) {
      EXPECT_EQ(d->username_password.has_value(), c.pair) << c.auth;
      EXPECT_EQ(!d->token.empty(), c.token) << c.auth;
      EXPECT_EQ(!d->nkey.empty(), c.nkey) << c.auth;
      EXPECT_EQ(!d->creds_file_path.empty(), c.creds) << c.auth;
      EXPECT_EQ(d->url, "nats://127.0.0.1:4222");
    }
  }

  Connection record;
  record.work_connection.context_connection = true;
  record.work_connection.context_name = "prod";
  record.work_connection.context_file_path = "/x.json";
  ConnectionDetails blank_name;
  blank_name.context_connection = true;
  blank_name.context_name = "  ";
  blank_name.context_file_path = "/x.json";
  record.sys_connection = blank_name;
  CleanConnAttributes(record);
  EXPECT_EQ(record.work_connection.context_name, "prod");
  EXPECT_EQ(record.work_connection.context_file_path, "");
  EXPECT_EQ(record.sys_connection->context_name, "");
  EXPECT_EQ(record.sys_connection->context_file_path, "/x.json");
}

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
    SecretBox::Key key;
    key.fill(3);
    auto storage = NewDatastoreConnectionStorage(
        *db_, std::make_shared<const SecretBox>(SecretBox::WithKey(key, platform::Env::Default())));
    ASSERT_TRUE(storage.ok());
    records_ = std::make_shared<ConnectionRecords>(
        platform::Env::Default(), std::shared_ptr<ConnectionStorage>(std::move(*storage)),
        std::make_shared<const ContextReader>(platform::Env::Default(), ContextReader::Options{}), logging::Logger());
  }

  // A manager over the records, which tell it of their changes until the test
  // sets their manager back to none.
  std::shared_ptr<ConnectionManagerControl> AttachManager() {
    ConnectionManagerOptions options;
    options.env = &platform::Env::Default();
    options.source = records_;
    options.clear_cache = [](const std::string&) {};
    auto manager = NewConnectionManager(options);
    records_->SetManager(manager.get());
    return manager;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  std::shared_ptr<ConnectionRecords> records_;
};

TEST_F(RecordsTest, UpdateKeepsSecretsTheFormDoesNotSendBack) {
  Connection c;
  c.id = "chosen-by-caller";
  c.name = "n";
  c.work_connection = URLSide("username_password");
  c.work_connection.url = "nats://bob:urlpw@127.0.0.1:4222";
  c.work_connection.username_password = UsernamePassword{"bob", "pw"};
  ASSERT_TRUE(records_->CreateConnection(c).ok());
  EXPECT_NE(c.id, "chosen-by-caller");
  EXPECT_EQ(c.id.size(), 36u);

  // What the edit form sends back: the answer's fields, no secrets.
  auto dto = ConnectionToDTO(*records_->GetConnectionForView(c.id));
  EXPECT_EQ(dto["work_connection"]["url"], "nats://bob:xxxxx@127.0.0.1:4222");
  EXPECT_FALSE(dto["work_connection"]["username_password"].contains("password"));
  EXPECT_EQ(dto["work_connection"]["has_password"], true);
  dto["name"] = "renamed";
  auto back = DTOToConnection(dto);
  ASSERT_TRUE(back.ok());
  ASSERT_TRUE(records_->UpdateConnection(*back).ok());
  auto read = records_->GetConnection(c.id);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->name, "renamed");
  EXPECT_EQ(read->work_connection.url, "nats://bob:urlpw@127.0.0.1:4222");
  EXPECT_EQ(read->work_connection.username_password->password, "pw");

  // Changing the type drops the secrets the new type does not use.
  dto["work_connection"]["authentication_type"] = "token";
  dto["work_connection"]["token"] = "new-token";
  Connection with_token = *DTOToConnection(dto);
  ASSERT_TRUE(records_->UpdateConnection(with_token).ok());
  read = records_->GetConnection(c.id);
  EXPECT_EQ(read->work_connection.token, "new-token");
  EXPECT_FALSE(read->work_connection.username_password.has_value());

  // A new password replaces the stored one.
  dto["work_connection"]["authentication_type"] = "username_password";
  dto["work_connection"]["username_password"] = {{"username", "bob"}, {"password", "pw2"}};
  Connection with_password = *DTOToConnection(dto);
  ASSERT_TRUE(records_->UpdateConnection(with_password).ok());
  read = records_->GetConnection(c.id);
  EXPECT_EQ(read->work_connection.username_password->password, "pw2");
  EXPECT_EQ(read->work_connection.token, "");

  // An empty user name keeps the stored one too: the form sends none when
  // the key could not open it.
  dto["work_connection"]["username_password"] = {{"username", ""}};
  Connection without_user = *DTOToConnection(dto);
  ASSERT_TRUE(records_->UpdateConnection(without_user).ok());
  read = records_->GetConnection(c.id);
  EXPECT_EQ(read->work_connection.username_password->username, "bob");
  EXPECT_EQ(read->work_connection.username_password->password, "pw2");
}

TEST_F(RecordsTest, DeletionRunsCallbacksInRegistrationOrderOnlyAfterTheRecordIsGone) {
  auto manager = AttachManager();
  std::vector<std::string> calls;
  for (const char* tag : {"first", "second", "third"}) {
    manager->RegisterConnectionDeletionCallback([&calls, tag, this](const std::string& id) {
      EXPECT_FALSE(records_->GetConnectionWithoutStatus(id).ok());
      calls.push_back(std::string(tag) + ":" + id);
    });
  }
  Connection c;
  c.work_connection = URLSide("none");
  ASSERT_TRUE(records_->CreateConnection(c).ok());

  auto err = records_->DeleteConnection("unknown");
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(err.error().message().starts_with("cannot delete connection: ")) << err.error().message();
  EXPECT_TRUE(calls.empty());

  ASSERT_TRUE(records_->DeleteConnection(c.id).ok());
  EXPECT_EQ(calls, (std::vector<std::string>{"first:" + c.id, "second:" + c.id, "third:" + c.id}));
  EXPECT_TRUE(records_->DeleteAllConnections().ok());
  records_->SetManager(nullptr);
}

// What features keep for a connection goes in the transaction that deletes
// its record: a failure of one part deletes nothing, neither the record nor
// another feature's data.
TEST_F(RecordsTest, DataDeletedAlongWithAConnectionGoesInItsTransactionOrNotAtAll) {
  auto manager = AttachManager();
  Connection c;
  c.work_connection = URLSide("none");
  ASSERT_TRUE(records_->CreateConnection(c).ok());
  auto put_data = [&](std::string_view bucket_name) {
    return db_->Update([&](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.CreateBucketIfNotExists(bucket_name);
      return bucket.ok() ? bucket->Put(c.id, "kept for the connection") : bucket.status();
    });
  };
  auto has_data = [&](std::string_view bucket_name) {
    bool found = false;
    EXPECT_TRUE(db_->View([&](datastore::Tx& tx) {
                     auto bucket = tx.GetBucket(bucket_name);
                     found = bucket && bucket->Get(c.id).has_value();
                     return base::Ok();
                   }).ok());
    return found;
  };
  ASSERT_TRUE(put_data("first_feature").ok());
  ASSERT_TRUE(put_data("second_feature").ok());
  records_->DeleteAlongWithConnections([](datastore::Tx& tx, std::string_view id) -> base::Status {
    auto bucket = tx.GetBucket("first_feature");
    return bucket ? bucket->Delete(id) : base::Ok();
  });
  bool second_fails = true;
  records_->DeleteAlongWithConnections([&](datastore::Tx& tx, std::string_view id) -> base::Status {
    if (second_fails) return base::Error("the disk is gone");
    auto bucket = tx.GetBucket("second_feature");
    return bucket ? bucket->Delete(id) : base::Ok();
  });

  base::Status failed = records_->DeleteConnection(c.id);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message().find("the disk is gone"), std::string::npos) << failed.error().message();
  EXPECT_TRUE(records_->GetConnectionWithoutStatus(c.id).ok());
  EXPECT_TRUE(has_data("first_feature")) << "rolled back with the rest";
  EXPECT_TRUE(has_data("second_feature"));

  second_fails = false;
  ASSERT_TRUE(records_->DeleteConnection(c.id).ok());
  EXPECT_FALSE(records_->GetConnectionWithoutStatus(c.id).ok());
  EXPECT_FALSE(has_data("first_feature"));
  EXPECT_FALSE(has_data("second_feature"));
  records_->SetManager(nullptr);
}

// A delete of every record beside other requests: a record another request
// deleted after the list was read counts as deleted, not as a failure. The
// other request runs inside the first deletion's callback here, so that it
// comes between the list and the deletion every time.
TEST_F(RecordsTest, DeleteAllTakesARecordARacingRequestDeletedAsDeleted) {
  auto manager = AttachManager();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    Connection c;
    c.work_connection = URLSide("none");
    ASSERT_TRUE(records_->CreateConnection(c).ok());
    ids.push_back(c.id);
  }
  bool raced = false;
  manager->RegisterConnectionDeletionCallback([&](const std::string& deleted) {
    if (raced) return;
    raced = true;
    for (const std::string& other : ids) {
      if (other != deleted) ASSERT_TRUE(records_->DeleteConnection(other).ok());
    }
  });
  base::Status all = records_->DeleteAllConnections();
  EXPECT_TRUE(all.ok()) << all.error().message();
  EXPECT_TRUE(raced);
  for (const std::string& id : ids) EXPECT_FALSE(records_->GetConnectionWithoutStatus(id).ok()) << id;
  records_->SetManager(nullptr);
}

TEST_F(RecordsTest, CreateBodyTakesContextFieldsByKindOfSide) {
  nlohmann::ordered_json body = {
      {"id", "ignored"},
      {"name", "ctx"},
      {"work_connection",
       {{"context_connection", true}, {"context_name", " "}, {"context_file_path", "/a.json"},
        {"url", "nats://x"}, {"token", "t"}}},
      {"sys_connection",
       {{"context_connection", false}, {"context_name", "named"}, {"context_file_path", "/b.json"},
        {"url", "nats://y"}, {"authentication_type", "token"}, {"token", "t"}}},
  };
  auto request = CreateConnectionFromDTO(body);
  ASSERT_TRUE(request.ok());
  EXPECT_TRUE(request->has_work_connection);
  const Connection* c = &request->connection;
  EXPECT_EQ(c->id, "");
  EXPECT_EQ(c->work_connection.context_name, "");
  EXPECT_EQ(c->work_connection.context_file_path, "/a.json");
  EXPECT_EQ(c->work_connection.url, "");
  EXPECT_EQ(c->work_connection.token, "");
  EXPECT_EQ(c->sys_connection->context_name, "named");
  EXPECT_EQ(c->sys_connection->context_file_path, "");
  EXPECT_EQ(c->sys_connection->token, "t");

  body.erase("work_connection");
  ASSERT_TRUE(CreateConnectionFromDTO(body).ok());
  EXPECT_FALSE(CreateConnectionFromDTO(body)->has_work_connection);
  body["Work_Connection"] = {{"URL", 5}};
  EXPECT_EQ(CreateConnectionFromDTO(body).error().message(),
            "cannot decode work_connection.url: expected string, got number");
}

// The settings of a record are read without its secrets: a live
// connection's pages keep reading them when the key file goes.
TEST(RecordsKeyFileTest, SettingsAreReadWithoutTheKey) {
  testsupport::TempDir dir;
  auto db = datastore::SqliteDatastore::Open(dir.path(), logging::Logger());
  ASSERT_TRUE(db.ok());
  auto box = std::make_shared<const SecretBox>(SecretBox::ForConfigDir(dir.Join("config"), platform::Env::Default()));
  auto storage = NewDatastoreConnectionStorage(**db, box);
  ASSERT_TRUE(storage.ok());
  ConnectionRecords records(platform::Env::Default(), std::shared_ptr<ConnectionStorage>(std::move(*storage)),
                            std::make_shared<const ContextReader>(NoContexts()), logging::Logger());
  Connection c;
  c.name = "history";
  c.work_connection = URLSide("token");
  c.work_connection.token = "tok";
  c.stream_settings.realtime_mode_disabled = true;
  ASSERT_TRUE(records.CreateConnection(c).ok());

  std::filesystem::remove(dir.Join("config/secret.key"));
  auto read = records.GetConnectionWithoutStatus(c.id);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_TRUE(read->stream_settings.realtime_mode_disabled);
  EXPECT_FALSE(records.GetConnection(c.id).ok()) << "a connect needs the secrets";
}

}  // namespace
}  // namespace zorv::connection
