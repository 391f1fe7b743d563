// Texts that become paths, file names, subjects or names: a NUL or another
// control character in one is refused with 400 before anything is written
// to the disk or sent to the server. Through the real backend, against a
// real nats-server that a plain subscriber beside it watches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "natsutil/connection.h"
#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/http_client.h"
#include "support/nats_server_suite.h"
#include "support/temp_dir.h"

namespace zorv::inputs {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

// Bounds the wait of a test that fails; no test relies on it passing.
constexpr int64_t kPatienceMillis = 20000;
// A valid manifest, so that a refusal can only come from the path sent with it.
const std::string kManifest =
    "kind: Publish\nversion: manifest.testingclient.zorv/v1\nmetadata: {name: Orders}\n"
    "spec:\n  subject: {fromString: orders.new}\n  data: {fromString: hello}\n";

// The start of every name, subject and path of the table (before the
// control character, so that a text cut short there still holds it).
constexpr std::string_view kTrace = "ctrlzx";

// One request of the table. Call completes short targets with the connection's prefix, and an
// empty body means that the request has none.
struct Route {
  std::string method;
  std::string target;  // under /api/connections/<id> unless it starts with /api
  std::string body;
};

// One control character as it travels: itself in JSON bodies, percent-encoded in URLs.
struct Control {
  // Serves the failure messages only; raw and url are the two spellings of the same character, for
  // NUL a single zero byte and "%00".
  std::string name;
  std::string raw;
  std::string url;
};

// Runs a backend connected to a real server, with one collection on disk and a subscriber that
// records the traffic. The set-up order matters: the connection's ID is needed for short targets,
// the files must exist before the test takes its snapshots, and the watcher comes last.
class ControlCharactersTest : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override {
    auto backend = testsupport::BackendProcess::Start();
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
    http_ = std::make_unique<testsupport::HttpClient>(backend_->port());
    const Json side = testsupport::UserPasswordSide(server_->url());
    // Uses a full target, as the connection has no ID yet.
    auto created = Call("POST", "/api/connections", Json{{"name", "inputs"}, {"work_connection", side}}.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    connection_id_ = Json::parse(created.body)["id"];
    // Becomes /api/connections/<id>/connect. The backend must really be connected, or a text that
    // slipped through could never show up at the watcher.
    ASSERT_EQ(Call("PUT", "/connect").status, 204);

    fs::create_directories(collection_dir_);
    auto collection =
        Call("POST", "/api/testing_client/collections", Json{{"name", "c"}, {"abs_dir", collection_dir_}}.dump());
    ASSERT_EQ(collection.status, 200) << collection.body;
    collection_id_ = Json::parse(collection.body)["id"];
    // Bait for paths that are cut at a NUL: "victim\0.yaml" would then name this file, and the
    // save route of the table would replace "precious" with "lost". The file "src" plays the same
    // part for uploads.
    WriteFileText(collection_dir_ + "/victim", "precious");
    WriteFileText(root_.Join("src"), "source");
    // A usable directory for the collection whose name alone is bad.
    fs::create_directories(root_.Join("empty"));

    // Subscribed after the connect above, so messages sent before this point are not recorded.
    auto watcher = natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
    ASSERT_TRUE(watcher.ok()) << watcher.error().message();
    watcher_ = *watcher;
    natsSubscription* sub = nullptr;
    // ">" matches subjects of any depth, so requests to JetStream are seen as well as published
    // messages.
    ASSERT_EQ(natsConnection_SubscribeSync(&sub, watcher_->raw(), ">"), NATS_OK);
    // Ownership passes to the member at once, so the subscription is destroyed even if the flush
    // below fails.
    everything_.reset(sub);
    // The flush waits for the server's reply, which means the subscription is in place before the
    // test sends its first request.
    ASSERT_EQ(natsConnection_Flush(watcher_->raw()), NATS_OK);
  }

  // Sends "/streams" to /api/connections/<id>/streams but leaves targets that start with "/api"
  // alone. A failed exchange is recorded and gives a default response, so the table keeps running.
  testsupport::HttpResponse Call(const std::string& method, const std::string& target, const std::string& body = "") {
    const std::string full = target.rfind("/api", 0) == 0 ? target : "/api/connections/" + connection_id_ + target;
    auto response = http_->Request(method, full, body);
    EXPECT_TRUE(response.ok()) << method << " " << full;
    return response.ok() ? *response : testsupport::HttpResponse{};
  }

  // Every route that takes a path, a file name, a subject or a name, with
  // the control character in it.
  std::vector<Route> Routes(const Control& c) const {
    const std::string tc = "/api/testing_client";
    const std::string coll = tc + "/collections/" + collection_id_;
    // For NUL this is "ctrlzx", a zero byte and "y". The letter at the end keeps the character
    // inside the text, where trimming the ends would not remove it.
    const std::string bad = std::string(kTrace) + c.raw + "y";
    // The same text for use in a URL, for example "ctrlzx%00y".
    const std::string bad_url = std::string(kTrace) + c.url + "y";
    const std::string stream = Json{{"name", "S"}, {"subjects", {std::string(kTrace) + c.raw + "nul"}}}.dump();
    // In each entry the control character is meant to be the reason for the refusal. This fixture
    // creates no stream S, bucket b or object store, so the check must come before any look-up of
    // them. A new route that takes a path, subject or name belongs in this list.
    return {
        // Collections and their files.
        {"POST", tc + "/collections", Json{{"name", "n"}, {"abs_dir", root_.Join("nulcoll" + c.raw + "b")}}.dump()},
        {"POST", tc + "/collections", Json{{"name", bad}, {"abs_dir", root_.Join("empty")}}.dump()},
        {"POST", tc + "/collections/import", Json{{"abs_dir", root_.Join("nulcoll" + c.raw + "b")}}.dump()},
        {"GET", tc + "/check_path?path=" + root_.path() + "/" + bad_url, ""},
        {"PATCH", coll + "/", Json{{"name", bad}, {"updateYamlFile", true}}.dump()},
        {"GET", coll + "/inspect_file?relativePath=evil" + c.url + ".yaml", ""},
        {"GET", coll + "/contents?relativePath=" + bad_url, ""},
        {"GET", coll + "/read_file?relativePath=victim" + c.url + ".yaml", ""},
        {"PUT",
         coll + "/save_file?relativePath=victim" + c.url + ".yaml&forceOverride=true&modTime=2000-01-01T00:00:00Z",
         "lost"},
        {"PUT", coll + "/save_manifest?relativePath=evil" + c.url + ".yaml", kManifest},
        {"PUT", coll + "/create_manifest",
         Json{{"kind", "Publish"}, {"relative_path", "made" + c.raw + ".yaml"}}.dump()},
        {"GET", coll + "/read_manifest?relativePath=evil" + c.url + ".yaml", ""},
        {"PUT", coll + "/validate_manifest?relativePath=evil" + c.url + ".yaml", kManifest},
        {"PUT", coll + "/run_unsaved_manifest?connectionID=" + connection_id_ + "&relativePath=evil" + c.url + ".yaml",
         kManifest},
        {"PUT", coll + "/run_saved_manifest",
         Json{{"connection_id", connection_id_}, {"relative_path", "evil" + c.raw + ".yaml"}}.dump()},
        // Object stores: local paths, object names and store names.
        {"PUT", "/object_stores/files/upload", Json{{"abs_filepaths", {root_.Join("src" + c.raw + ".txt")}}}.dump()},
        {"PUT", "/object_stores/files/download",
         Json{{"objects", {"a.txt"}}, {"abs_dir", root_.Join("a" + c.raw + "b")}}.dump()},
        {"PUT", "/object_stores/files/download", Json{{"objects", {bad}}, {"abs_dir", root_.path()}}.dump()},
        {"DELETE", "/object_stores/files/objects?objectName=" + bad_url, ""},
        {"DELETE", "/object_stores/" + bad_url, ""},
        // Streams, consumers and messages.
        {"POST", "/streams", stream},
        {"POST", "/streams", Json{{"name", bad}, {"subjects", {"s"}}}.dump()},
        {"POST", "/streams/from-config", stream},
        {"POST", "/streams/preview-config", stream},
        {"PUT", "/streams/S", stream},
        {"PUT", "/streams/" + bad_url + "/purge", ""},
        {"DELETE", "/streams/" + bad_url, ""},
        {"POST", "/streams/S/consumers", Json{{"config", {{"durable_name", "C"}, {"filter_subject", bad}}}}.dump()},
        {"POST", "/streams/S/consumers", Json{{"config", {{"durable_name", bad}}}}.dump()},
        {"POST", "/streams/S/consumers", Json{{"config", {{"durable_name", "C"}, {"filter_subjects", {bad}}}}}.dump()},
        {"POST", "/streams/S/consumers/C/duplicate", Json{{"new_name", bad}}.dump()},
        {"DELETE", "/streams/S/consumers/" + bad_url, ""},
        {"GET", "/streams/S/messages?subject=" + bad_url, ""},
        {"GET", "/streams/S/messages_by_subject?subject[]=" + bad_url, ""},
        {"GET", "/streams/S/messages_history?filterSubject=" + bad_url, ""},
        {"POST", "/streams/S/filter-sets",
         Json{{"name", "f"}, {"scope", "stream"}, {"filters", {{"subject", bad}}}}.dump()},
        {"PUT", "/backup-restore/backup-streams",
         Json{{"destination", root_.Join("backup" + c.raw)}, {"streams", {"S"}}}.dump()},
        {"PUT", "/backup-restore/backup-streams", Json{{"destination", root_.path()}, {"streams", {bad}}}.dump()},
        // Key-value buckets and keys.
        {"POST", "/kv_buckets", Json{{"bucket", bad}}.dump()},
        {"POST", "/kv_buckets",
         Json{{"bucket", "b"}, {"republish_source", bad}, {"republish_destination", "d"}}.dump()},
        {"POST", "/kv_buckets/b/keys", Json{{"key", bad}, {"value", "v"}}.dump()},
        {"PUT", "/kv_buckets/b/keys/" + bad_url, Json{{"value", "v"}}.dump()},
        {"DELETE", "/kv_buckets/" + bad_url, ""},
        {"GET", "/kv_buckets/b/keys_with_values?key[]=" + bad_url, ""},
        {"PUT", "/kv_buckets/b/watch/tab/start?keys=" + bad_url, ""},
        // Servers, services, settings and connections.
        {"GET", "/servers/" + bad_url + "/varz", ""},
        {"GET", "/microservices/" + bad_url + "/info", ""},
        {"PUT", "/streams/S/settings", Json{{"message_transformation_settings", {{"dir", "/tmp/" + bad}}}}.dump()},
        {"PUT", "/api/global_settings", Json{{"nsc", {{"binary_path", "/usr/bin/" + bad}}}}.dump()},
        {"PUT", "/api/ui-settings/global/" + bad_url, Json{{"key", "k"}, {"value", "v"}}.dump()},
        {"PUT", "/api/validate-context/" + bad_url, ""},
        {"PUT", "/api/validate-context-file", Json{{"file_path", root_.Join(bad)}}.dump()},
        {"POST", "/api/connections", Json{{"name", bad}, {"work_connection", {{"url", server_->url()}}}}.dump()},
    };
  }

  // What the backend sent the server so far: the messages the watcher saw
  // before the one a last read of the backend makes, whose request goes out
  // on the same connection after everything before it.
  std::vector<std::string> SentToTheServer() {
    // Serves as an end marker: reading this stream makes the backend send an info request. Its
    // answer is not looked at, only the request counts. The messages are consumed here, so a
    // second call would return only later ones.
    Call("GET", "/streams/END_OF_TEST");
    std::vector<std::string> seen;
    while (true) {
      natsMsg* raw = nullptr;
      // The limit applies to the wait for each message, not to the whole loop.
      if (natsSubscription_NextMsg(&raw, everything_.get(), kPatienceMillis) != NATS_OK) {
        ADD_FAILURE() << "the last request never arrived";
        return seen;
      }
      // Takes ownership before anything else, so the message is freed on the early return too.
      std::unique_ptr<natsMsg, decltype(&natsMsg_Destroy)> msg(raw, natsMsg_Destroy);
      const std::string subject = natsMsg_GetSubject(raw);
      // Only the end is compared, so the prefix of the API subject does not matter. The marker
      // itself is not part of the result.
      if (subject.ends_with("STREAM.INFO.END_OF_TEST")) return seen;
      const char* data = natsMsg_GetData(raw);
      // A message without a payload may have no data pointer. The length is passed because a
      // payload can contain the very NUL this test looks for, and the text is copied since the
      // message is destroyed at the end of the round.
      seen.push_back(subject + " " + (data ? std::string(data, natsMsg_GetDataLength(raw)) : std::string()));
    }
  }

  // Must stay the first member, because collection_dir_ is initialised from it.
  testsupport::TempDir root_;
  const std::string collection_dir_ = root_.Join("collection");
  std::unique_ptr<testsupport::BackendProcess> backend_;
  std::unique_ptr<testsupport::HttpClient> http_;
  std::string connection_id_;
  std::string collection_id_;
  natsutil::ConnectionPtr watcher_;
  // Declared after the watcher's connection, so it is destroyed before that member.
  std::unique_ptr<natsSubscription, decltype(&natsSubscription_Destroy)> everything_{nullptr,
                                                                                   natsSubscription_Destroy};
};

// Lists one level only, without descending. The names are sorted because a directory iterator
// promises no order, and two lists are compared as a whole.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ControlCharactersTest, AreRefusedBeforeAnythingIsWrittenOrSent) {
  // The snapshots are taken after the set-up, so they already contain its files and anything found
  // beyond them comes from the requests.
  const std::vector<std::string> root_before = NamesIn(root_.path());
  const std::vector<std::string> collection_before = NamesIn(collection_dir_);
  const std::string config_before = ReadFileText(collection_dir_ + "/collection.zorv.yaml");
  // The NUL is built with a count, since the literal "\0" would give an empty string and the table
  // would send harmless texts.
  for (const Control& c : {Control{"NUL", std::string(1, '\0'), "%00"}, Control{"SOH", "\x01", "%01"},
                           Control{"line feed", "\n", "%0A"}}) {
    for (const Route& route : Routes(c)) {
      auto answer = Call(route.method, route.target, route.body);
      // Does not stop at a failure, so one run lists all routes that let a character through.
      EXPECT_EQ(answer.status, 400) << c.name << ": " << route.method << " " << route.target << ": " << answer.body;
      // The status alone is not enough: a 400 could also come from a missing field or an unknown
      // connection.
      EXPECT_THAT(answer.body, HasSubstr("must not contain control characters"))
          << c.name << ": " << route.method << " " << route.target;
    }
  }

  // A path cut at the NUL would leave "nulcoll", "a" or "backup" here, and one taken whole would
  // leave a name with the character in it.
  EXPECT_EQ(NamesIn(root_.path()), root_before);
  EXPECT_EQ(NamesIn(collection_dir_), collection_before);
  EXPECT_EQ(ReadFileText(collection_dir_ + "/victim"), "precious");
  // The PATCH route asks for the YAML file to be updated, so a rename that was refused too late
  // would show here.
  EXPECT_EQ(ReadFileText(collection_dir_ + "/collection.zorv.yaml"), config_before);
  // Only the collection of the set-up may be known; one that was registered without leaving a new
  // file would be missed by the directory lists.
  auto collections = Json::parse(Call("GET", "/api/testing_client/collections").body);
  EXPECT_EQ(collections.size(), 1u) << collections.dump();
  for (const std::string& message : SentToTheServer()) {
    // Looks for the part before the control character, so a text that was cut short or escaped on
    // its way is still found in the subject or payload.
    EXPECT_EQ(message.find(kTrace), std::string::npos) << "sent: " << message;
  }
}

}  // namespace
}  // namespace zorv::inputs
