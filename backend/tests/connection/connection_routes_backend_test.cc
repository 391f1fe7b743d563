// The connection routes and the connection-status socket of the running
// backend, against a real nats-server.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/http_client.h"
#include "support/nats_server_suite.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;

// Secrets used below; none may show up in an answer, a log or the database.
constexpr const char* kSecrets[] = {"app-secret", "url-pass-77", "tok-secret-42", "SUAFAKESEEDSECRET",
                                    "nojs-secret"};

class ConnectionRoutesTest : public NatsServerSuite {
 protected:
  void StartBackend(std::shared_ptr<BackendFolders> folders = nullptr) {
    BackendOptions options;
    options.folders = folders ? folders : folders_;
    options.env = {{"XDG_CONFIG_HOME", xdg_.path()}};
    auto backend = BackendProcess::Start(std::move(options));
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
    http_ = std::make_unique<HttpClient>(backend_->port());
  }
  void SetUp() override { StartBackend(); }

  HttpResponse Call(std::string_view method, std::string_view target, const Json& body = nullptr) {
    auto response = http_->Request(method, target, body.is_null() ? "" : body.dump());
    EXPECT_TRUE(response.ok()) << response.error().message();
    return response.ok() ? *response : HttpResponse{};
  }

  // Creates a connection and returns its ID.
  std::string Create(const Json& body) {
    HttpResponse r = Call("POST", "/api/connections", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body).value("id", "");
  }

  void ExpectNoSecret(const std::string& text, const std::string& where) {
    for (const char* secret : kSecrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
    }
  }

  TempDir xdg_;
  std::shared_ptr<BackendFolders> folders_ = std::make_shared<BackendFolders>();
  std::unique_ptr<BackendProcess> backend_;
  std::unique_ptr<HttpClient> http_;
};

TEST_F(ConnectionRoutesTest, CreateListGetUpdateDeleteWithoutSecretsInAnswers) {
  EXPECT_EQ(Call("GET", "/api/connections").body, "[]\n");

  struct Invalid {
    Json work;
    std::string error;
  } invalid[] = {
      {Json{{"authentication_type", "none"}}, "url for work connection not defined"},
      {Json{{"url", "nats://h"}}, "authentication type for work connection not defined"},
      {Json{{"url", "nats://h"}, {"authentication_type", "token"}}, "token for work connection not defined"},
      {Json{{"url", "nats://h"}, {"authentication_type", "credsFile"}, {"creds_file_path", "x.creds"}},
       "path to the creds file must be an absolute path"},
      {Json{{"context_connection", true}}, "context connection for work requires context name or file path"},
      {nullptr, "work connection not defined"},
  };
  for (const auto& c : invalid) {
    Json body = {{"name", "bad"}, {"work_connection", c.work}};
    HttpResponse r = Call("POST", "/api/connections", body);
    EXPECT_EQ(r.status, 500) << c.error;
    EXPECT_EQ(Json::parse(r.body)["error"], c.error);
  }
  EXPECT_EQ(Call("POST", "/api/connections", Json("not an object")).status, 400);

  Json sys = {{"url", "nats://sys:url-pass-77@127.0.0.1:4222"},
              {"authentication_type", "token"},
              {"token", "tok-secret-42"},
              {"nkey", "SUAFAKESEEDSECRET"}};
  std::string b = Create({{"id", "my-own-id"}, {"name", "b"}, {"work_connection", UserPasswordSide(server_->url())}});
  std::string a = Create({{"name", "a"}, {"work_connection", UserPasswordSide(server_->url())}, {"sys_connection", sys}});
  EXPECT_NE(b, "my-own-id");
  EXPECT_EQ(b.size(), 36u);

  HttpResponse list = Call("GET", "/api/connections");
  ASSERT_EQ(list.status, 200);
  Json listed = Json::parse(list.body);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], a);
  EXPECT_EQ(listed[1]["id"], b);
  EXPECT_EQ(listed[1].contains("sys_connection"), false);
  Json a_sys = listed[0]["sys_connection"];
  EXPECT_EQ(a_sys["url"], "nats://sys:xxxxx@127.0.0.1:4222");
  EXPECT_EQ(a_sys["has_token"], true);
  EXPECT_EQ(a_sys["has_nkey"], false);  // cleared: a token side keeps only its token
  EXPECT_EQ(listed[0]["work_connection"]["has_password"], true);
  EXPECT_EQ(listed[0]["work_connection"]["username_password"], Json({{"username", "app"}}));
  EXPECT_EQ(listed[0]["valid"], true);

  HttpResponse one = Call("GET", "/api/connections/" + a);
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(Json::parse(one.body), listed[0]);

  // The edit form sends the answer back: no secret, the URL redacted.
  Json edited = listed[0];
  edited["name"] = "renamed";
  HttpResponse wrong_id = Call("PUT", "/api/connections/" + b, edited);
  EXPECT_EQ(wrong_id.status, 400);
  EXPECT_EQ(Json::parse(Call("GET", "/api/connections/" + b).body)["name"], "b");
  Json no_url = edited;
  no_url["work_connection"].erase("url");
  HttpResponse refused = Call("PUT", "/api/connections/" + a, no_url);
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(Json::parse(refused.body)["error"], "url for work connection not defined");
  HttpResponse updated = Call("PUT", "/api/connections/" + a, edited);
  EXPECT_EQ(updated.status, 200);
  EXPECT_EQ(updated.body, "");
  EXPECT_EQ(Json::parse(Call("GET", "/api/connections/" + a).body)["name"], "renamed");
  // The kept password still connects.
  EXPECT_EQ(Call("PUT", "/api/connections/" + a + "/connect").status, 412);  // sys side: bad token
  EXPECT_EQ(Call("PUT", "/api/connections/" + b + "/connect").status, 204);

  for (const auto& r : {list, one}) ExpectNoSecret(r.body, "answer");

  EXPECT_EQ(Call("DELETE", "/api/connections/" + a).status, 204);
  HttpResponse gone = Call("GET", "/api/connections/" + a);
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(Json::parse(gone.body)["error"], "connection \"" + a + "\" not found");
  HttpResponse again = Call("DELETE", "/api/connections/" + a);
  EXPECT_EQ(Json::parse(again.body)["error"],
            "cannot delete connection: cannot get connection with id \"" + a + "\": connection \"" + a +
                "\" not found");
  EXPECT_EQ(Call("DELETE", "/api/connections/" + b).status, 204);  // live: disconnected on the way
  EXPECT_EQ(Call("GET", "/api/connections").body, "[]\n");
  Create({{"name", "c"}, {"work_connection", UserPasswordSide(server_->url())}});
  Create({{"name", "d"}, {"work_connection", UserPasswordSide(server_->url())}});
  EXPECT_EQ(Call("DELETE", "/api/connections").status, 204);
  EXPECT_EQ(Call("GET", "/api/connections").body, "[]\n");
  EXPECT_EQ(Call("DELETE", "/api/connections").status, 204);

  struct stat st {};
  ASSERT_EQ(stat((folders_->config_dir() + "/secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(st.st_size, 32);
  const std::string database = ReadFileText(folders_->data_dir() + "/db/zorv.db");
  ASSERT_FALSE(database.empty()) << "the database file was not found where the backend keeps it";
  ExpectNoSecret(database, "zorv.db");
  ExpectNoSecret(ReadFileText(folders_->data_dir() + "/db/zorv.db-wal"), "zorv.db-wal");
  ExpectNoSecret(backend_->AppLog(), "app.log");
  ExpectNoSecret(backend_->Stderr(), "stderr");
}

// The list keeps each record's answer while it stays the same: every write,
// and every change on disk that the judgement of a record reads (its
// context, its credentials file), still shows at once. Each listed record
// equals the record read alone, which is judged afresh.
TEST_F(ConnectionRoutesTest, TheKeptListFollowsWritesAndTheFilesItsRecordsRead) {
  const std::string folder = xdg_.Join("nats/context");
  std::filesystem::create_directories(folder);
  auto write_context = [&](const std::string& description) {
    WriteFileText(folder + "/ctx.json", Json{{"description", description}, {"url", server_->url()}}.dump());
  };
  write_context("first");
  const std::string creds = xdg_.Join("user.creds");
  WriteFileText(creds, "not read until a connect");

  Create({{"name", "b"}, {"work_connection", UserPasswordSide(server_->url())}});
  std::string c = Create({{"name", "c"}, {"work_connection", UserPasswordSide(server_->url())}});
  Create({{"name", "creds"},
          {"work_connection",
           {{"url", server_->url()}, {"authentication_type", "credsFile"}, {"creds_file_path", creds}}}});
  Create({{"name", "ctx"}, {"work_connection", {{"context_connection", true}, {"context_name", "ctx"}}}});

  // The names in list order, after checking each entry against its record.
  auto listed = [&](const char* step) {
    std::vector<std::string> names;
    HttpResponse list = Call("GET", "/api/connections");
    EXPECT_EQ(list.status, 200) << step;
    for (const Json& entry : Json::parse(list.body)) {
      EXPECT_EQ(entry, Json::parse(Call("GET", "/api/connections/" + entry["id"].get<std::string>()).body))
          << step;
      names.push_back(entry["name"]);
    }
    return names;
  };
  auto entry = [&](const std::string& name) {
    for (const Json& e : Json::parse(Call("GET", "/api/connections").body)) {
      if (e["name"] == name) return e;
    }
    ADD_FAILURE() << name << " not listed";
    return Json();
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(listed("first"), (Names{"b", "c", "creds", "ctx"}));
  EXPECT_EQ(listed("again"), (Names{"b", "c", "creds", "ctx"}));

  Json renamed = Json::parse(Call("GET", "/api/connections/" + c).body);
  renamed["name"] = "a";
  ASSERT_EQ(Call("PUT", "/api/connections/" + c, renamed).status, 200);
  EXPECT_EQ(listed("renamed"), (Names{"a", "b", "creds", "ctx"}));

  std::filesystem::rename(creds, creds + ".moved");
  EXPECT_EQ(entry("creds")["valid"], false);
  EXPECT_TRUE(entry("creds")["work_connection"]["non_valid_reason"].get<std::string>().starts_with(
      "cannot access creds file (path: " + creds + ")"));
  listed("creds file gone");
  std::filesystem::rename(creds + ".moved", creds);
  EXPECT_EQ(entry("creds")["valid"], true);

  EXPECT_EQ(entry("ctx")["work_connection"]["loaded_context_details"]["description"], "first");
  write_context("second");
  EXPECT_EQ(entry("ctx")["work_connection"]["loaded_context_details"]["description"], "second");
  std::filesystem::remove(folder + "/ctx.json");
  EXPECT_EQ(entry("ctx")["work_connection"]["non_valid_reason"], "nats context ctx not found");
  listed("context gone");
  write_context("third");
  EXPECT_EQ(entry("ctx")["valid"], true);

  std::string added = Create({{"name", "0 first"}, {"work_connection", UserPasswordSide(server_->url())}});
  EXPECT_EQ(listed("added"), (Names{"0 first", "a", "b", "creds", "ctx"}));
  ASSERT_EQ(Call("DELETE", "/api/connections/" + added).status, 204);
  ASSERT_EQ(Call("DELETE", "/api/connections/" + c).status, 204);
  EXPECT_EQ(listed("deleted"), (Names{"b", "creds", "ctx"}));
}

TEST_F(ConnectionRoutesTest, OverlongTextsAndUnknownAuthenticationTypesAreRefusedAsValidationErrorsAndNeverStored) {
  const std::string huge_name(8u << 20, 'N');
  HttpResponse created = Call("POST", "/api/connections",
                              {{"name", huge_name}, {"work_connection", UserPasswordSide(server_->url())}});
  EXPECT_EQ(created.status, 400);
  EXPECT_EQ(created.body.size() < 1000, true);
  EXPECT_EQ(Json::parse(created.body)["error"], "name must be at most 50 characters");

  const std::string id = Create({{"name", std::string(50, 'n')}, {"work_connection", UserPasswordSide(server_->url())}});
  Json side = UserPasswordSide(server_->url(), "app", "");
  side["url"] = "nats://127.0.0.1:4222," + std::string(5000, 'u');
  HttpResponse updated = Call("PUT", "/api/connections/" + id,
                              {{"id", id}, {"name", "short"}, {"work_connection", side}});
  EXPECT_EQ(updated.status, 400);
  EXPECT_EQ(Json::parse(updated.body)["error"], "url for work connection must be at most 4096 characters");

  // A type nobody knows would connect without credentials; a context side
  // takes them from its context, whatever its type says.
  Json sys = {{"url", server_->url()}, {"authentication_type", "password"}, {"token", "tok-secret-42"}};
  HttpResponse unknown =
      Call("POST", "/api/connections",
           {{"name", "typo"}, {"work_connection", UserPasswordSide(server_->url())}, {"sys_connection", sys}});
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(Json::parse(unknown.body),
            (Json{{"type", "VALIDATION_ERROR"},
                  {"error", "unknown authentication type \"password\" for sys connection: use none, "
                            "username_password, token, nkey or credsFile"}}));
  Json typo = UserPasswordSide(server_->url());
  typo["authentication_type"] = "Token";
  HttpResponse edited =
      Call("PUT", "/api/connections/" + id, {{"id", id}, {"name", "short"}, {"work_connection", typo}});
  EXPECT_EQ(edited.status, 400);
  EXPECT_EQ(Json::parse(edited.body)["error"],
            "unknown authentication type \"Token\" for work connection: use none, username_password, token, nkey or "
            "credsFile");

  Json listed = Json::parse(Call("GET", "/api/connections").body);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], std::string(50, 'n'));
  EXPECT_EQ(listed[0]["work_connection"]["authentication_type"], "username_password");
  backend_->Stop();
  EXPECT_EQ(backend_->AppLog().find(std::string(2000, 'N')), std::string::npos);
}

TEST_F(ConnectionRoutesTest, RecordsUnderALostKeyAreListedNotValidAndCanBeDeleted) {
  std::string id = Create({{"name", "locked"}, {"work_connection", UserPasswordSide(server_->url())}});
  backend_->Stop();

  // A different key: the stored secrets cannot be decrypted any more.
  const std::string key_file = folders_->config_dir() + "/secret.key";
  WriteFileText(key_file, std::string(32, 'k'));
  StartBackend();
  Json listed = Json::parse(Call("GET", "/api/connections").body);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["valid"], false);
  EXPECT_NE(listed[0]["work_connection"]["non_valid_reason"].get<std::string>().find("cannot decrypt"),
            std::string::npos);
  EXPECT_EQ(Call("PUT", "/api/connections/" + id + "/connect").status, 412) << "waits for the key, as a save does";
  EXPECT_EQ(Call("DELETE", "/api/connections/" + id).status, 204);
  EXPECT_EQ(Call("GET", "/api/connections").body, "[]\n");
}

// The key file is emptied or removed between two starts while stored
// connections hold secrets sealed with its key: saving a secret is refused
// with a text that names them and says what to do, and no new key replaces
// the lost one. Once they are deleted, the next save makes a new key, with
// no restart, and its secret reads back after one.
TEST_F(ConnectionRoutesTest, ALostKeyFileRefusesSecretsUntilTheConnectionsThatNeedItAreDeleted) {
  struct Case {
    const char* name;
    bool remove;  // else emptied
    const char* problem;
  };
  for (const Case& c : {Case{"removed", true, "is missing"}, Case{"emptied", false, "does not hold a 32-byte key"}}) {
    SCOPED_TRACE(c.name);
    auto folders = std::make_shared<BackendFolders>();
    StartBackend(folders);
    const std::string prod = Create({{"name", "prod"}, {"work_connection", UserPasswordSide(server_->url())}});
    const std::string staging = Create({{"name", "staging"}, {"work_connection", UserPasswordSide(server_->url())}});
    backend_->Stop();
    const std::string key_file = folders->config_dir() + "/secret.key";
    c.remove ? (void)std::filesystem::remove(key_file) : WriteFileText(key_file, "");
    StartBackend(folders);

    const Json third = {{"name", "third"}, {"work_connection", UserPasswordSide(server_->url())}};
    HttpResponse refused = Call("POST", "/api/connections", third);
    EXPECT_EQ(refused.status, 412);
    const std::string names = prod < staging ? "\"prod\", \"staging\"" : "\"staging\", \"prod\"";
    EXPECT_EQ(Json::parse(refused.body),
              (Json{{"type", "TECHNICAL_ERROR"},
                    {"error", "cannot create connection: connection secret key file " + key_file + " " + c.problem +
                                  ", and the stored secrets of the connections " + names +
                                  " were encrypted with its key: put the key file back, or delete those "
                                  "connections, then save again"}}));
    EXPECT_EQ(std::filesystem::exists(key_file), !c.remove) << "the key file is left as it was";
    if (!c.remove) EXPECT_EQ(ReadFileText(key_file), "");
    for (const Json& listed : Json::parse(Call("GET", "/api/connections").body)) {
      EXPECT_EQ(listed["valid"], false) << listed.dump();
      EXPECT_NE(listed["work_connection"]["non_valid_reason"].get<std::string>().find(c.problem), std::string::npos);
    }

    EXPECT_EQ(Call("DELETE", "/api/connections/" + prod).status, 204);
    EXPECT_EQ(Call("DELETE", "/api/connections/" + staging).status, 204);
    HttpResponse created = Call("POST", "/api/connections", third);
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string id = Json::parse(created.body)["id"];
    struct stat st {};
    ASSERT_EQ(stat(key_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(st.st_size, 32);

    backend_->Stop();
    StartBackend(folders);
    Json read = Json::parse(Call("GET", "/api/connections/" + id).body);
    EXPECT_EQ(read["valid"], true) << read.dump();
    EXPECT_EQ(Call("PUT", "/api/connections/" + id + "/connect").status, 204) << "the password reads back";
    backend_->Stop();
    ExpectNoSecret(folders->AppLog(), "app.log");
  }
}

// A kill between creating secret.key and writing it left an empty file:
// nothing can have been sealed with a key never written whole, so the next
// save makes the key; the secret then reads back after a restart.
TEST_F(ConnectionRoutesTest, AnEmptyKeyFileLeftByAKillIsReplacedWhileNothingIsSealed) {
  backend_->Stop();
  const std::string key_file = folders_->config_dir() + "/secret.key";
  std::filesystem::create_directories(folders_->config_dir());
  WriteFileText(key_file, "");
  StartBackend();
  const std::string id = Create({{"name", "after the kill"}, {"work_connection", UserPasswordSide(server_->url())}});
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(std::filesystem::file_size(key_file), 32u);
  backend_->Stop();
  StartBackend();
  Json read = Json::parse(Call("GET", "/api/connections/" + id).body);
  EXPECT_EQ(read["valid"], true) << read.dump();
  EXPECT_EQ(Call("PUT", "/api/connections/" + id + "/connect").status, 204);
}

TEST_F(ConnectionRoutesTest, ConnectAnswersAndStatusSocketReplaysEveryConnectionTried) {
  std::string good = Create({{"name", "good"}, {"work_connection", UserPasswordSide(server_->url())}});
  std::string bad = Create({{"name", "bad"}, {"work_connection", UserPasswordSide(server_->url(), "app", "wrong")}});

  EXPECT_EQ(Call("PUT", "/api/connections/" + good + "/connect").status, 204);
  EXPECT_EQ(Call("PUT", "/api/connections/" + good + "/connect").status, 204);  // already live

  HttpResponse refused = Call("PUT", "/api/connections/" + bad + "/connect");
  EXPECT_EQ(refused.status, 412);
  Json result = Json::parse(refused.body);
  EXPECT_EQ(result["id"], bad);
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["work_connected"], false);
  EXPECT_FALSE(result["work_connection_error"].get<std::string>().empty());
  EXPECT_FALSE(result.contains("general_error"));

  const std::string unknown_id = "00000000-0000-4000-8000-000000000000";
  HttpResponse unknown = Call("PUT", "/api/connections/" + unknown_id + "/connect");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(Json::parse(unknown.body)["general_error"], "connection \"" + unknown_id + "\" not found");
  HttpResponse malformed = Call("PUT", "/api/connections/nope/connect");
  EXPECT_EQ(malformed.status, 400);
  EXPECT_EQ(malformed.body, "connection id is not valid\n");

  auto socket = WsClient::Connect(backend_->port(), "/api/connection-status");
  ASSERT_TRUE(socket.client) << socket.status << " " << socket.error;
  std::set<std::string> seen;
  Json good_frame;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    WsEvent event = socket.client->Read(std::chrono::seconds(5));
    if (event.kind != WsEvent::Kind::kText) break;
    Json frame = Json::parse(event.data);
    seen.insert(frame["connection_id"].get<std::string>());
    if (frame["connection_id"] == good) good_frame = frame;
  }
  EXPECT_EQ(seen, (std::set<std::string>{good, bad, unknown_id}));
  ASSERT_TRUE(good_frame.is_object());
  EXPECT_EQ(good_frame["work_status"]["status"], "CONNECTED");

  EXPECT_EQ(Call("PUT", "/api/connections/" + good + "/disconnect").status, 204);
  bool saw_disconnected = false;
  while (!saw_disconnected) {
    WsEvent event = socket.client->Read(std::chrono::seconds(5));
    if (event.kind != WsEvent::Kind::kText) break;
    Json frame = Json::parse(event.data);
    saw_disconnected = frame["connection_id"] == good && frame["work_status"].is_null() &&
                       frame["initial_connect_in_progress"] == false;
  }
  EXPECT_TRUE(saw_disconnected);
  EXPECT_EQ(Call("PUT", "/api/connections/" + good + "/disconnect").status, 204);

  // The peer's close ends the socket's work on the server.
  socket.client->Close(1000);
  WsEvent closed = socket.client->WaitClosed();
  EXPECT_TRUE(closed.kind == WsEvent::Kind::kClosed || closed.kind == WsEvent::Kind::kError)
      << static_cast<int>(closed.kind) << " " << closed.data;
}

// Requests that find a stored connection not yet live connect it on their
// own, several at once: each gets its answer. One whose connect fails says
// why, as the connect itself would.
TEST_F(ConnectionRoutesTest, RequestsArrivingTogetherConnectAConnectionOnDemand) {
  const struct {
    const char* name;
    Json work;
    int status;
    std::string reason;  // what the answer says after the common beginning
  } cases[] = {
      {"a server that lets the user in", UserPasswordSide(server_->url()), 201, ""},
      {"a refused password", UserPasswordSide(server_->url(), "app", "wrong"), 500, "Authorization Violation"},
      {"no server at the address", UserPasswordSide("nats://127.0.0.1:1"), 500,
       "No server available for connection"},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      const std::string id = Create({{"name", "on demand"}, {"work_connection", c.work}});
      std::vector<std::future<base::Result<HttpResponse>>> answers;
      for (int i = 0; i < 4; ++i) {
        const std::string stream = "OD" + std::to_string(round) + "_" + std::to_string(i);
        const Json config{{"name", stream}, {"subjects", {stream + ".>"}}, {"storage", "memory"}, {"num_replicas", 1}};
        answers.push_back(std::async(std::launch::async, [this, id, body = config.dump()] {
          return http_->Request("POST", "/api/connections/" + id + "/streams/from-config", body);
        }));
      }
      for (auto& answer : answers) {
        auto r = answer.get();
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(r->status, c.status) << r->body;
        if (c.status != 201) {
          const std::string error = Json::parse(r->body).value("error", "");
          EXPECT_TRUE(error.starts_with("no active connection found for id " + id + ": ")) << error;
          EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
      }
      if (c.status != 201) break;  // a refused connect answers the same every time
    }
  }
}

TEST_F(ConnectionRoutesTest, DiscoversContextsAndConnectsThroughOne) {
  const std::string folder = xdg_.Join("nats/context");
  std::filesystem::create_directories(folder);
  WriteFileText(folder + "/good.json",
                Json{{"description", "test server"}, {"url", server_->url()}, {"user", "app"}, {"password", "app-secret"}}
                    .dump());
  WriteFileText(folder + "/broken.json", "{broken");
  WriteFileText(folder + "/empty.json", "");

  Json found = Json::parse(Call("GET", "/api/discovered-contexts").body);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["name"], "broken");
  EXPECT_EQ(found[0]["valid"], false);
  EXPECT_TRUE(found[0].contains("validation_error"));
  EXPECT_EQ(found[1]["name"], "good");
  EXPECT_EQ(found[1]["valid"], true);
  EXPECT_EQ(found[1]["url"], server_->url());
  EXPECT_EQ(found[1]["path"], folder + "/good.json");

  Json by_name = Json::parse(Call("PUT", "/api/validate-context/good").body);
  EXPECT_EQ(by_name, Json({{"name", "good"}, {"valid", true}, {"error", ""}}));
  Json missing = Json::parse(Call("PUT", "/api/validate-context/empty").body);
  EXPECT_EQ(missing["error"], "nats context empty not found");
  Json relative = Json::parse(Call("PUT", "/api/validate-context-file", {{"file_path", "good.json"}}).body);
  EXPECT_EQ(relative, Json({{"valid", false}, {"error", "path to the file must be an absolute path"}}));
  Json absolute = Json::parse(Call("PUT", "/api/validate-context-file", {{"file_path", folder + "/good.json"}}).body);
  EXPECT_EQ(absolute, Json({{"valid", true}}));

  std::string id = Create({{"name", "ctx"},
                           {"work_connection", {{"context_connection", true}, {"context_name", "good"}}}});
  Json stored = Json::parse(Call("GET", "/api/connections/" + id).body);
  EXPECT_EQ(stored["work_connection"]["valid"], true);
  EXPECT_EQ(stored["work_connection"]["loaded_context_details"]["description"], "test server");
  EXPECT_EQ(Call("PUT", "/api/connections/" + id + "/connect").status, 204);

  // While live, the side counts as valid through the context it was
  // connected with, even when its file is gone.
  std::filesystem::rename(folder + "/good.json", xdg_.Join("good.json.moved"));
  EXPECT_EQ(Json::parse(Call("GET", "/api/connections/" + id).body)["valid"], true);
  EXPECT_EQ(Call("PUT", "/api/connections/" + id + "/disconnect").status, 204);
  Json after = Json::parse(Call("GET", "/api/connections/" + id).body);
  EXPECT_EQ(after["valid"], false);
  EXPECT_EQ(after["work_connection"]["non_valid_reason"], "nats context good not found");
  std::filesystem::rename(xdg_.Join("good.json.moved"), folder + "/good.json");

  // A broken context file is refused at creation.
  HttpResponse by_file = Call("POST", "/api/connections",
                              {{"name", "ctx-file"},
                               {"work_connection",
                                {{"context_connection", true}, {"context_file_path", folder + "/broken.json"}}}});
  EXPECT_EQ(by_file.status, 500);
  EXPECT_TRUE(Json::parse(by_file.body)["error"].get<std::string>().starts_with(
      "invalid work context file (path: " + folder + "/broken.json): "));
}

// The `nsc` tool is a script that prints a profile naming the test server.
TEST_F(ConnectionRoutesTest, NscContextResolvedThroughTheConfiguredNscFolder) {
  const std::string folder = xdg_.Join("nats/context");
  std::filesystem::create_directories(folder);
  const std::string bin = xdg_.Join("nsc-bin");
  std::filesystem::create_directories(bin);
  const std::string creds = xdg_.Join("user.creds");
  WriteFileText(bin + "/nsc", "#!/bin/sh\necho '{\"user_creds\":\"" + creds +
                                  "\",\"operator\":{\"service\":[\"" + server_->url() + "\"]}}'\n");
  chmod((bin + "/nsc").c_str(), 0755);
  WriteFileText(folder + "/viansc.json", R"({"nsc":"nsc://op/acc/user"})");

  Json before = Json::parse(Call("GET", "/api/discovered-contexts").body);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["valid"], false);
  EXPECT_EQ(before[0]["validation_error"], "cannot find 'nsc' in user path");

  HttpResponse set = Call("PUT", "/api/global_settings", {{"nsc", {{"binary_path", bin}}}, {"windows_shell", "cmd"}});
  ASSERT_LT(set.status, 300) << set.body;
  Json after = Json::parse(Call("GET", "/api/discovered-contexts").body);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["valid"], true) << after.dump();
  EXPECT_EQ(after[0]["url"], server_->url());
}

}  // namespace
}  // namespace zorv::testsupport
