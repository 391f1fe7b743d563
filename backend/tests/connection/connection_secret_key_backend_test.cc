// The connection secret key file of the running backend going missing,
// damaged or replaced, between two starts or while the backend runs: no
// save loses a stored secret or seals one under a key that does not open
// the others, every refusal and failed connect says what to do, and the key
// file put back is the key again at once.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "datastore/datastore.h"
#include "logging/logger.h"
#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/http_client.h"
#include "support/nats_server_suite.h"
#include "support/temp_dir.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;

constexpr const char* kTypedSecrets[] = {"app-secret", "sys-secret", "typed-anew"};

// What happens to the key file, between two starts or while the backend runs.
struct KeyState {
  const char* name;  // of the test
  bool while_running;
  std::function<void(const std::string& key_file)> apply;
  const char* problem;    // what a save says of the key file
  const char* sealed_by;  // what a save says the stored secrets were encrypted with
  const char* unopened;   // what a read says of the key file
};

void PrintTo(const KeyState& state, std::ostream* out) { *out << state.name; }

const std::string kThirtyTwoOtherBytes = "an other key of thirty-two bytes";

void RemoveKeyFile(const std::string& file) { std::filesystem::remove(file); }

const KeyState kKeyStates[] = {
    {"Missing", false, RemoveKeyFile, "is missing", "its key", "is missing"},
    {"Empty", false, [](const std::string& f) { WriteFileText(f, ""); }, "does not hold a 32-byte key", "its key",
     "does not hold a 32-byte key"},
    {"Short", false, [](const std::string& f) { WriteFileText(f, "ten bytes!"); }, "does not hold a 32-byte key",
     "its key", "does not hold a 32-byte key"},
    {"Long", false, [](const std::string& f) { WriteFileText(f, kThirtyTwoOtherBytes + "+1"); },
     "does not hold a 32-byte key", "its key", "does not hold a 32-byte key"},
    {"Folder", false,
     [](const std::string& f) {
       std::filesystem::remove(f);
       std::filesystem::create_directory(f);
     },
     "is not a file", "its key", "is not a file"},
    {"AnotherKey", false, [](const std::string& f) { WriteFileText(f, kThirtyTwoOtherBytes); },
     "holds another key", "the key it held before", "holds another key than the one they were encrypted with"},
    {"RemovedWhileRunning", true, RemoveKeyFile, "is missing", "its key", "is missing"},
    {"ReplacedWhileRunning", true, [](const std::string& f) { WriteFileText(f, kThirtyTwoOtherBytes); },
     "holds another key", "the key it held before", "holds another key than the one they were encrypted with"},
};

class SecretKeyFileTest : public NatsServerSuite, public ::testing::WithParamInterface<KeyState> {
 protected:
  void Start() {
    BackendOptions options;
    options.folders = folders_;
    auto backend = BackendProcess::Start(std::move(options));
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
    http_ = std::make_unique<HttpClient>(backend_->port());
  }
  void Stop() { ASSERT_EQ(backend_->Stop(), 0) << backend_->Stderr(); }

  HttpResponse Call(std::string_view method, std::string_view target, const Json& body = nullptr) {
    auto response = http_->Request(method, target, body.is_null() ? "" : body.dump());
    EXPECT_TRUE(response.ok()) << response.error().message();
    return response.ok() ? *response : HttpResponse{};
  }
  // The answer's JSON body; null when it has none.
  Json Answer(std::string_view method, std::string_view target, const Json& body = nullptr) {
    return Parsed(Call(method, target, body).body);
  }
  static Json Parsed(const std::string& body) {
    Json j = Json::parse(body, nullptr, false);
    return j.is_discarded() ? Json() : j;
  }
  // A text of an answer; empty when it has none.
  static std::string Text(const HttpResponse& response, const char* key) {
    Json j = Parsed(response.body);
    return j.is_object() && j[key].is_string() ? j[key].get<std::string>() : "";
  }
  Json Get(const std::string& id) { return Answer("GET", "/api/connections/" + id); }
  int Connect(const std::string& id) {
    HttpResponse connected = Call("PUT", "/api/connections/" + id + "/connect");
    EXPECT_EQ(Call("PUT", "/api/connections/" + id + "/disconnect").status, 204);
    return connected.status;
  }

  // A work side with a user and password and a system side whose user
  // information is in its URL: five sealed texts, all of which a connect
  // needs.
  static Json Record(const std::string& name, const std::string& password) {
    std::string sys_url = server_->url();
    sys_url.insert(sys_url.find("://") + 3, "sys:sys-secret@");
    return {{"name", name},
            {"work_connection", UserPasswordSide(server_->url(), "app", password)},
            {"sys_connection", {{"url", sys_url}, {"authentication_type", "none"}}}};
  }

  // The record as stored, read while no backend runs.
  Json Stored(const std::string& id) {
    auto db = datastore::SqliteDatastore::Open(folders_->data_dir() + "/db", logging::Logger());
    EXPECT_TRUE(db.ok()) << db.error().message();
    if (!db.ok()) return nullptr;
    std::string value;
    EXPECT_TRUE((*db)->View([&](datastore::Tx& tx) -> base::Status {
      value = tx.GetBucket("connection")->Get("connection:" + id).value_or("");
      return base::Ok();
    }).ok());
    return Json::parse(value);
  }

  std::string key_file() const { return folders_->config_dir() + "/secret.key"; }
  // What the key file is: its bytes, or that it is missing or a folder.
  std::string KeyFileState() const {
    if (!std::filesystem::exists(key_file())) return "missing";
    if (std::filesystem::is_directory(key_file())) return "folder";
    return ReadFileText(key_file());
  }

  std::shared_ptr<BackendFolders> folders_;
  std::unique_ptr<BackendProcess> backend_;
  std::unique_ptr<HttpClient> http_;
};

// Each state of the key file against a create and an edit with a secret,
// the edit form's save without one, a connect, the key file put back while
// the backend runs, and a restart. Every refusal names the way out and
// leaves the key file as it was; every save answered 2xx opens after the
// restart; the stored connection's sealed texts end as they began, byte for
// byte.
TEST_P(SecretKeyFileTest, NoStateOfTheKeyFileLosesAStoredSecret) {
  const KeyState& state = GetParam();
  folders_ = std::make_shared<BackendFolders>();
  Start();
  const std::string prod = Text(Call("POST", "/api/connections", Record("prod", "app-secret")), "id");
  Stop();
  const Json stored_before = Stored(prod);
  const std::string key = ReadFileText(key_file());
  ASSERT_EQ(key.size(), 32u);
  if (!state.while_running) state.apply(key_file());
  Start();
  if (state.while_running) {
    ASSERT_EQ(Get(prod)["valid"], true) << "read with the key";
    state.apply(key_file());
  }
  const std::string broken = KeyFileState();

  const std::string file_text = "connection secret key file " + key_file() + " ";
  const std::string unopened = "cannot decrypt connection secrets: " + file_text + state.unopened +
                               ": put the key file back, or delete this connection";
  Json listed = Answer("GET", "/api/connections");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["valid"], false);
  EXPECT_EQ(listed[0]["work_connection"]["non_valid_reason"], unopened);
  EXPECT_EQ(listed[0]["work_connection"]["has_password"], true) << "stored, though it cannot be opened";
  HttpResponse connect = Call("PUT", "/api/connections/" + prod + "/connect");
  EXPECT_EQ(connect.status, 500);
  EXPECT_EQ(Text(connect, "general_error"), unopened);

  const std::string way_out = file_text + state.problem +
                              ", and the stored secrets of the connection \"prod\" were encrypted with " +
                              state.sealed_by + ": put the key file back, or delete that connection, then save again";
  HttpResponse created = Call("POST", "/api/connections", Record("new", "app-secret"));
  EXPECT_EQ(created.status, 412);
  EXPECT_EQ(Text(created, "error"), "cannot create connection: " + way_out);
  // The edit form's body: the record as answered, so without its user
  // name (sealed) and password, the URL redacted.
  Json edit = Get(prod);
  edit["name"] = "prod edited";
  Json with_password = edit;
  with_password["work_connection"]["username_password"] = {{"username", "app"}, {"password", "typed-anew"}};
  Json with_user = edit;
  with_user["work_connection"]["username_password"] = {{"username", "app"}};
  for (const Json& given : {with_password, with_user}) {
    HttpResponse refused = Call("PUT", "/api/connections/" + prod, given);
    EXPECT_EQ(refused.status, 412);
    EXPECT_EQ(Text(refused, "error"), "cannot update connection: " + way_out);
  }
  EXPECT_EQ(KeyFileState(), broken) << "a refusal leaves the key file as it was";
  HttpResponse saved = Call("PUT", "/api/connections/" + prod, edit);
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(KeyFileState(), broken) << "no key is made while the stored secrets need the lost one";

  // Put back while the backend runs: the next read and save use it.
  std::filesystem::remove_all(key_file());
  WriteFileText(key_file(), key);
  EXPECT_EQ(Get(prod)["valid"], true);
  EXPECT_EQ(Get(prod)["name"], "prod edited");
  EXPECT_EQ(Connect(prod), 204);
  HttpResponse made = Call("POST", "/api/connections", Record("new", "app-secret"));
  EXPECT_EQ(made.status, 200) << made.body;
  const std::string added = Text(made, "id");
  Json again = Get(prod);
  again["name"] = "prod";
  EXPECT_EQ(again["work_connection"]["username_password"]["username"], "app");
  EXPECT_EQ(Call("PUT", "/api/connections/" + prod, again).status, 200);
  Stop();

  Json stored_after = Stored(prod);
  for (const char* side : {"work_connection", "sys_connection"}) {
    EXPECT_EQ(stored_after[side], stored_before[side]) << side << " byte for byte";
  }
  Start();
  for (const std::string& id : {prod, added}) {
    EXPECT_EQ(Get(id)["valid"], true) << id;
    EXPECT_EQ(Connect(id), 204) << "every secret opens after a restart";
  }
  Stop();
  for (const char* secret : kTypedSecrets) {
    EXPECT_EQ(folders_->AppLog().find(secret), std::string::npos) << secret << " logged";
  }
}

INSTANTIATE_TEST_SUITE_P(KeyFile, SecretKeyFileTest, ::testing::ValuesIn(kKeyStates),
                         [](const ::testing::TestParamInfo<KeyState>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorv::testsupport
