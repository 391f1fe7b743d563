// The connection secret key file of the running backend going missing,
// damaged or replaced, between two starts or while the backend runs: no
// save loses a stored secret or seals one under a key that does not open
// the others, every refusal and failed connect says what to do, and the key
// file put back is the key again at once. A key file that is a link is read
// through and never changed through, and a connection with no secret needs
// no key.
#include <sys/stat.h>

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
#include "support/nats_server.h"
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

class KeyFileBackendTest : public ::testing::Test {
 protected:
  // One server for the suite. A client that gives no credentials is its user
  // "app", so that a connection with nothing secret connects.
  static void SetUpTestSuite() {
    NatsServerOptions options;
    options.extra_config = "no_auth_user: app";
    auto started = NatsServer::Start(std::move(options));
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_ = std::move(started.value()).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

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
  static NatsServer* server_;
};

NatsServer* KeyFileBackendTest::server_ = nullptr;

class SecretKeyFileTest : public KeyFileBackendTest, public ::testing::WithParamInterface<KeyState> {};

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
  EXPECT_EQ(connect.status, 412) << "waits for the user, as a save does";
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

namespace fs = std::filesystem;

// The mode bits of what path names, following links.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The key file as a save that makes a new key leaves it: a file of its own.
void ExpectNewKeyFile(const std::string& key_file) {
  EXPECT_FALSE(fs::is_symlink(key_file)) << "the link itself is replaced";
  EXPECT_TRUE(fs::is_regular_file(key_file));
  EXPECT_EQ(fs::file_size(key_file), 32u);
  EXPECT_EQ(ModeOf(key_file), 0600u);
}

// The folders of one row: the key file, and a folder outside the backend's
// for links to lead to.
struct KeyFolder {
  std::string key_file;
  std::string elsewhere;
  std::string key;  // the bytes of the key the stored secrets need

  std::string Temp(const std::string& suffix) const {
    return fs::path(key_file).parent_path().string() + "/.secret.key.tmp-" + suffix;
  }
};

// What becomes of the key file between two starts, with a stored connection
// whose password needs its key and one with nothing secret.
struct EdgeState {
  const char* name;
  std::function<void(const KeyFolder&)> apply;
  // What a read says of the key file; empty when the password opens.
  std::function<std::string(const KeyFolder&)> problem;
  // What the folders hold at the end: nothing changed through a link.
  std::function<void(const KeyFolder&)> after;
};

void PrintTo(const EdgeState& state, std::ostream* out) { *out << state.name; }

const std::string kLeftover = "6f1c1b7e-2a55-4c1f-9a0e-3b5d2f6c8a91";
const std::string kLinkedLeftover = "0d9e7c2a-5b14-4e8f-a2c3-9f1e6b4d7a20";
const std::string kFolderLeftover = "a3b2c1d0-e9f8-4a7b-8c6d-5e4f3a2b1c0d";

const EdgeState kEdgeStates[] = {
    {"DanglingLink",
     [](const KeyFolder& f) {
       fs::remove(f.key_file);
       fs::create_symlink("../vault/secret.key", f.key_file);
     },
     [](const KeyFolder& f) { return "is a link to a missing file " + f.elsewhere + "/vault/secret.key"; },
     [](const KeyFolder& f) {
       ExpectNewKeyFile(f.key_file);
       EXPECT_FALSE(fs::exists(f.elsewhere + "/vault")) << "nothing is made where the link leads";
     }},
    {"LinkToTheKeyOthersMayRead",
     [](const KeyFolder& f) {
       fs::rename(f.key_file, f.elsewhere + "/moved.key");
       fs::permissions(f.elsewhere + "/moved.key", fs::perms(0644));
       fs::create_symlink(f.elsewhere + "/moved.key", f.key_file);
     },
     [](const KeyFolder&) { return std::string(); },
     [](const KeyFolder& f) {
       EXPECT_TRUE(fs::is_symlink(f.key_file));
       EXPECT_EQ(ModeOf(f.elsewhere + "/moved.key"), 0644u) << "the target's mode is the user's";
       EXPECT_EQ(ReadFileText(f.elsewhere + "/moved.key"), f.key);
     }},
    {"LinkToAnEmptyFile",
     [](const KeyFolder& f) {
       WriteFileText(f.elsewhere + "/empty.key", "");
       fs::permissions(f.elsewhere + "/empty.key", fs::perms(0644));
       fs::remove(f.key_file);
       fs::create_symlink(f.elsewhere + "/empty.key", f.key_file);
     },
     [](const KeyFolder&) { return std::string("does not hold a 32-byte key"); },
     [](const KeyFolder& f) {
       ExpectNewKeyFile(f.key_file);
       EXPECT_EQ(ReadFileText(f.elsewhere + "/empty.key"), "");
       EXPECT_EQ(ModeOf(f.elsewhere + "/empty.key"), 0644u);
     }},
    {"Removed", [](const KeyFolder& f) { fs::remove(f.key_file); },
     [](const KeyFolder&) { return std::string("is missing"); },
     [](const KeyFolder& f) { ExpectNewKeyFile(f.key_file); }},
    {"OthersMayRead", [](const KeyFolder& f) { fs::permissions(f.key_file, fs::perms(0644)); },
     [](const KeyFolder&) { return std::string(); },
     [](const KeyFolder& f) {
       EXPECT_EQ(ModeOf(f.key_file), 0600u) << "a key file of its own is made private";
       EXPECT_EQ(ReadFileText(f.key_file), f.key);
     }},
    {"LeftoverTemporaryFiles",
     [](const KeyFolder& f) {
       // A kill while the first key was written left the first; the others
       // are not the backend's own.
       WriteFileText(f.Temp(kLeftover), "cut short");
       WriteFileText(f.elsewhere + "/not-ours", "not ours");
       fs::create_symlink(f.elsewhere + "/not-ours", f.Temp(kLinkedLeftover));
       fs::create_directory(f.Temp(kFolderLeftover));
       WriteFileText(f.Temp("unfinished"), "not a name the backend gives");
     },
     [](const KeyFolder&) { return std::string(); },
     [](const KeyFolder& f) {
       EXPECT_FALSE(fs::exists(f.Temp(kLeftover)));
       EXPECT_TRUE(fs::is_symlink(f.Temp(kLinkedLeftover)));
       EXPECT_EQ(ReadFileText(f.elsewhere + "/not-ours"), "not ours");
       EXPECT_TRUE(fs::is_directory(f.Temp(kFolderLeftover)));
       EXPECT_TRUE(fs::exists(f.Temp("unfinished")));
     }},
};

class KeyFileEdgeTest : public KeyFileBackendTest, public ::testing::WithParamInterface<EdgeState> {};

// Each state against a list, a connect of both connections and a save with
// a password; where the password does not open, the way out: delete its
// connection, and the next save makes a new key. The connection with nothing
// secret stays valid and connects throughout, its stored form untouched, and
// every connection left connects after a restart.
TEST_P(KeyFileEdgeTest, LinksAndLeftoversAreNeverChangedThroughAndAConnectionWithoutSecretsNeedsNoKey) {
  const EdgeState& state = GetParam();
  folders_ = std::make_shared<BackendFolders>();
  Start();
  const std::string prod = Text(Call("POST", "/api/connections", Record("prod", "app-secret")), "id");
  const Json open_record = {{"name", "open"},
                            {"work_connection", {{"url", server_->url()}, {"authentication_type", "none"}}}};
  const std::string open = Text(Call("POST", "/api/connections", open_record), "id");
  ASSERT_FALSE(open.empty());
  Stop();
  const Json open_before = Stored(open);
  ASSERT_EQ(open_before["work_connection"]["token"].get<std::string>().size(), 56u) << "an empty token sealed";
  const KeyFolder folder{key_file(), folders_->root(), ReadFileText(key_file())};
  ASSERT_EQ(folder.key.size(), 32u);
  state.apply(folder);
  Start();

  EXPECT_EQ(Get(open)["valid"], true) << Get(open).dump();
  EXPECT_EQ(Connect(open), 204);
  const std::string problem = state.problem(folder);
  const std::string file_text = "connection secret key file " + key_file() + " ";
  const Json added = Record("added", "app-secret");
  std::string added_id;
  if (problem.empty()) {
    EXPECT_EQ(Get(prod)["valid"], true);
    EXPECT_EQ(Connect(prod), 204);
  } else {
    const std::string unopened = "cannot decrypt connection secrets: " + file_text + problem +
                                 ": put the key file back, or delete this connection";
    EXPECT_EQ(Get(prod)["work_connection"]["non_valid_reason"], unopened);
    HttpResponse connect = Call("PUT", "/api/connections/" + prod + "/connect");
    EXPECT_EQ(connect.status, 412);
    EXPECT_EQ(Text(connect, "general_error"), unopened);
    HttpResponse refused = Call("POST", "/api/connections", added);
    EXPECT_EQ(refused.status, 412);
    EXPECT_EQ(Text(refused, "error"), "cannot create connection: " + file_text + problem +
                                          ", and the stored secrets of the connection \"prod\" were encrypted with "
                                          "its key: put the key file back, or delete that connection, then save again");
    EXPECT_EQ(Call("DELETE", "/api/connections/" + prod).status, 204);
  }
  HttpResponse saved = Call("POST", "/api/connections", added);
  EXPECT_EQ(saved.status, 200) << saved.body;
  added_id = Text(saved, "id");
  EXPECT_EQ(Connect(open), 204) << "under the new key too";
  Stop();

  EXPECT_EQ(Stored(open), open_before) << "not written again";
  state.after(folder);
  Start();
  for (const std::string& id : {open, added_id}) {
    EXPECT_EQ(Get(id)["valid"], true) << id;
    EXPECT_EQ(Connect(id), 204) << id;
  }
  Stop();
  if (state.name == std::string("LeftoverTemporaryFiles")) {
    EXPECT_NE(folders_->AppLog().find("removed a temporary key file left by the last run"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(KeyFile, KeyFileEdgeTest, ::testing::ValuesIn(kEdgeStates),
                         [](const ::testing::TestParamInfo<EdgeState>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorv::testsupport
