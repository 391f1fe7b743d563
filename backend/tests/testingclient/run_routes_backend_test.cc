// The run routes and the run-statistics socket of the running backend,
// against a real nats-server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;

class RunRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nats = NatsServer::Start();
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    nats_ = std::move(*nats);
    ASSERT_NO_FATAL_FAILURE(StartBackend());
    Json side = UserPasswordSide(nats_->url());
    HttpResponse created = Call("POST", "/api/connections", Json{{"name", "t"}, {"work_connection", side}}.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    connection_id_ = Json::parse(created.body)["id"].get<std::string>();
    HttpResponse collection =
        Call("POST", "/api/testing_client/collections", Json{{"name", "runs"}, {"abs_dir", folder_.path()}}.dump());
    ASSERT_EQ(collection.status, 200) << collection.body;
    collection_id_ = Json::parse(collection.body)["id"].get<std::string>();
  }

  HttpResponse Call(std::string_view method, const std::string& target, const std::string& body = "") {
    HttpClient http(backend_->port());
    auto response = http.Request(method, target, body);
    EXPECT_TRUE(response.ok()) << response.error().message();
    return response.ok() ? *response : HttpResponse{};
  }

  std::string Collection(const std::string& route) {
    return "/api/testing_client/collections/" + collection_id_ + route;
  }

  std::unique_ptr<WsClient> Stats(const std::string& run_id) {
    auto ws = WsClient::Connect(backend_->port(), "/api/testing_client/runs/" + run_id + "/stats");
    EXPECT_EQ(ws.status, 101) << ws.body << ws.error;
    return std::move(ws.client);
  }

  // A backend on the test's folders (with the database of the one before).
  void StartBackend() {
    BackendOptions options;
    options.folders = folders_;
    auto backend = BackendProcess::Start(options);
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
  }

  // A run of ten million messages, started from a saved manifest.
  struct LongRun {
    std::string id;
    std::unique_ptr<WsClient> stats;  // its statistics socket
    int64_t published = 0;            // when it was first seen publishing
  };

  // Starts a long run to `subject` and reads its statistics until it has
  // published messages.
  void StartLongRun(const std::string& subject, LongRun* run) {
    WriteFileText(folder_.Join("long.yaml"), R"(kind: Publish
version: manifest.testingclient.zorv/v1
metadata:
  name: long
spec:
  subject:
    fromString: )" + subject + R"(
  count: 10000000
  data:
    fromString: x
)");
    HttpResponse started = Call("PUT", Collection("/run_saved_manifest"),
                                Json{{"connection_id", connection_id_}, {"relative_path", "long.yaml"}}.dump());
    ASSERT_EQ(started.status, 200) << started.body;
    run->id = Json::parse(started.body).get<std::string>();
    run->stats = Stats(run->id);
    ASSERT_TRUE(run->stats);
    for (int frames = 0; frames < 100 && run->published == 0; ++frames) {
      WsEvent event = run->stats->Read();
      ASSERT_EQ(event.kind, WsEvent::Kind::kText) << event.data;
      const Json state = Json::parse(event.data);
      if (state.contains("publish_details")) {
        run->published = state["publish_details"]["messages_published"].get<int64_t>();
      }
    }
    ASSERT_GT(run->published, 0) << "the run is publishing";
  }

  // Once the backend has ended: starts a new one on the same folders and
  // reads the run's stored state, the first frame of its statistics socket.
  void RestartAndReadStoredState(const std::string& run_id, Json* state) {
    ASSERT_NO_FATAL_FAILURE(StartBackend());
    auto stored = Stats(run_id);
    ASSERT_TRUE(stored);
    WsEvent first = stored->Read();
    ASSERT_EQ(first.kind, WsEvent::Kind::kText) << first.data;
    *state = Json::parse(first.data);
  }

  std::unique_ptr<NatsServer> nats_;
  std::shared_ptr<BackendFolders> folders_ = std::make_shared<BackendFolders>();
  std::unique_ptr<BackendProcess> backend_;
  TempDir folder_;
  std::string connection_id_;
  std::string collection_id_;
};

constexpr const char* kManifest = R"(kind: Publish
version: manifest.testingclient.zorv/v1
metadata:
  name: five
spec:
  subject:
    fromString: "r.{{ msg_count() }}"
    parseAsTemplate: true
  count: 5
  data:
    fromString: hello
)";

TEST_F(RunRoutesTest, SavedRunStreamsItsStatesUntilTheEnd) {
  WriteFileText(folder_.Join("five.yaml"), kManifest);
  HttpResponse started = Call("PUT", Collection("/run_saved_manifest"),
                              Json{{"connection_id", connection_id_}, {"relative_path", "five.yaml"}}.dump());
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string run_id = Json::parse(started.body).get<std::string>();

  auto ws = Stats(run_id);
  ASSERT_TRUE(ws);
  // The first frame is the stored state; later frames follow the journal's
  // writes. Read until the run has ended.
  Json state;
  for (int frames = 0; frames < 100; ++frames) {
    WsEvent event = ws->Read();
    ASSERT_EQ(event.kind, WsEvent::Kind::kText) << event.data;
    state = Json::parse(event.data);
    EXPECT_EQ(state["id"], run_id);
    if (state.contains("run_phase_end")) break;
  }
  ASSERT_TRUE(state.contains("run_phase_end")) << state.dump();
  EXPECT_EQ(state["collection_id"], collection_id_);
  EXPECT_EQ(state["relative_path"], "five.yaml");
  EXPECT_EQ(state["unsaved"], false);
  EXPECT_FALSE(state.contains("tab_id"));
  EXPECT_FALSE(state.contains("run_phase_error")) << state.dump();
  EXPECT_EQ(state["publish_details"]["messages_published"], 5);

  // A socket opened after the end gets the final state at once.
  auto late = Stats(run_id);
  WsEvent first = late->Read();
  ASSERT_EQ(first.kind, WsEvent::Kind::kText);
  EXPECT_EQ(Json::parse(first.data)["publish_details"]["messages_published"], 5);
}

TEST_F(RunRoutesTest, UnsavedRunAnswersItsIdAndRefusesAnEmptyBody) {
  const std::string target =
      Collection("/run_unsaved_manifest?connectionID=" + connection_id_ + "&relativePath=new.yaml");
  HttpResponse empty = Call("PUT", target, "");
  EXPECT_EQ(empty.status, 500);
  EXPECT_THAT(empty.body, HasSubstr("request body cannot be empty; expecting YAML manifest data"));
  HttpResponse started = Call("PUT", target, kManifest);
  ASSERT_EQ(started.status, 201) << started.body;
  EXPECT_EQ(Json::parse(started.body)["runId"].get<std::string>().size(), 36u);

  // The saved-manifest route: a body that is not JSON, then no connection.
  HttpResponse not_json = Call("PUT", Collection("/run_saved_manifest"), "{");
  EXPECT_EQ(not_json.status, 400);
  HttpResponse no_connection = Call("PUT", Collection("/run_saved_manifest"), Json{{"relative_path", "a.yaml"}}.dump());
  EXPECT_EQ(no_connection.status, 500);
  EXPECT_THAT(no_connection.body, HasSubstr("failed to start manifest: ConnectionID is required"));
  HttpResponse no_path = Call("PUT", Collection("/run_saved_manifest"), Json{{"connection_id", connection_id_}}.dump());
  EXPECT_THAT(no_path.body, HasSubstr("relative_path cannot be empty"));
}

TEST_F(RunRoutesTest, SavedManifestsThatCannotBeOpenedAnswerAtOnceWithTheCause) {
  ASSERT_EQ(mkfifo(folder_.Join("pipe.yaml").c_str(), 0600), 0);
  std::filesystem::create_directories(folder_.Join("folder.yaml"));
  struct Case {
    const char* path;
    const char* cause;
  };
  const Case cases[] = {
      {"nope.yaml", "open nope.yaml: No such file or directory"},
      {"folder.yaml", "path \"folder.yaml\" is a directory"},
      {"pipe.yaml", "path \"pipe.yaml\" is not a regular file"},
  };
  for (const Case& c : cases) {
    HttpResponse started = Call("PUT", Collection("/run_saved_manifest"),
                                Json{{"connection_id", connection_id_}, {"relative_path", c.path}}.dump());
    EXPECT_EQ(started.status, 500) << c.path;
    EXPECT_EQ(Json::parse(started.body)["error"], std::string("failed to start manifest: could not open file \"") +
                                                      c.path + "\" (relative to root \"" + folder_.path() +
                                                      "\"): " + c.cause);
  }
}

TEST_F(RunRoutesTest, StatsSocketRefusesBadAndUnknownRunIds) {
  auto bad = WsClient::Connect(backend_->port(), "/api/testing_client/runs/not-a-uuid/stats");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "invalid run ID\n");

  auto unknown = Stats("b0000000-0000-4000-8000-000000000009");
  ASSERT_TRUE(unknown);
  WsEvent closed = unknown->WaitClosed();
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 4404);
  EXPECT_EQ(closed.close_reason, "run_not_found");
}

// A backend killed during a run leaves the run without an end; the next
// start ends it, with the reason and the counts it last saved.
TEST_F(RunRoutesTest, ARunWhoseBackendWasKilledEndsAtTheNextStart) {
  LongRun run;
  ASSERT_NO_FATAL_FAILURE(StartLongRun("long.k", &run));
  run.stats.reset();
  backend_->Kill();

  Json state;
  ASSERT_NO_FATAL_FAILURE(RestartAndReadStoredState(run.id, &state));
  ASSERT_TRUE(state.contains("run_phase_end")) << state.dump();
  EXPECT_EQ(state.value("run_phase_error", ""),
            "the backend stopped while the run was in progress; its counts are those last saved");
  EXPECT_GE(state["publish_details"]["messages_published"].get<int64_t>(), run.published);
  EXPECT_LT(state["publish_details"]["messages_published"].get<int64_t>(), 10000000);
  EXPECT_THAT(backend_->AppLog(), HasSubstr("ended the runs left in progress by the backend's last stop"));
}

// A shutdown that waited for the run would end with all ten million sent
// and no error, or not before the bound. The run's end says in the user's
// words why it stopped.
TEST_F(RunRoutesTest, ShutdownDuringATenMillionMessageRunStopsTheRun) {
  LongRun run;
  ASSERT_NO_FATAL_FAILURE(StartLongRun("long.a", &run));
  ASSERT_EQ(kill(backend_->pid(), SIGTERM), 0);
  const auto exit_code = backend_->WaitExit(kEventuallyBound);
  ASSERT_TRUE(exit_code.has_value()) << "the backend did not end after SIGTERM";
  EXPECT_EQ(*exit_code, 0);

  // The run was recorded as stopped, not as a success, before the database
  // closed: a new backend on the same data reads its final state.
  Json state;
  ASSERT_NO_FATAL_FAILURE(RestartAndReadStoredState(run.id, &state));
  EXPECT_TRUE(state.contains("run_phase_end")) << state.dump();
  EXPECT_EQ(state.value("run_phase_error", ""), "the backend stopped while the run was in progress") << state.dump();
  EXPECT_LT(state["publish_details"]["messages_published"].get<int64_t>(), 10000000);
}

}  // namespace
}  // namespace zorv::testsupport
