// Uploads through the running backend that end in ways a store must not
// keep chunks from: a stop of the backend mid-upload, and uploads of one
// name that race each other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "objectstore/client.h"
#include "objectstore/routes_fixture.h"
#include "platform/env.h"
#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/raw_object_store.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"
#include "support/object_store_client.h"

namespace zorv::objectstore {
namespace {

using Json = nlohmann::json;
using testsupport::Eventually;
using testsupport::kEventuallyBound;
using testsupport::UserPasswordSide;
using ::testing::HasSubstr;

constexpr char kStore[] = "files";
constexpr int kAttempts = 5;
// Large enough that the upload is still running when the test has seen its
// first chunks.
constexpr size_t kLargeSize = 80 * 1024 * 1024;

void WriteLargeFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string block(1024 * 1024, 'u');
  for (size_t written = 0; written < kLargeSize; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

class UploadsBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nats = testsupport::NatsServer::Start();
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    nats_ = std::move(*nats);
    auto direct =
        testsupport::ConnectObjectStoreClient(testsupport::UserConnectOptions(nats_->url(), "app", "app-secret"));
    ASSERT_TRUE(direct.ok()) << direct.error().message();
    conn_ = direct->conn;
    jsm_ = std::move(direct->jsm);
    client_ = std::move(direct->client);
    auto store = client_->Create(StoreConfig{.bucket = kStore});
    ASSERT_TRUE(store.ok()) << store.error().message();
    store_ = std::make_unique<ObjectStore>(*store);
    raw_ = std::make_unique<testsupport::RawObjectStore>(*jsm_, kStore);
  }

  // A fresh backend with a connected connection to the test's server.
  void StartConnectedBackend() {
    auto backend = testsupport::BackendProcess::Start();
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
    const Json record = {{"name", "uploads"}, {"work_connection", UserPasswordSide(nats_->url())}};
    auto created = Api("POST", "/api/connections", record.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    connection_id_ = Json::parse(created.body)["id"];
    ASSERT_EQ(Api("PUT", "/api/connections/" + connection_id_ + "/connect").status, 204);
  }

  testsupport::HttpResponse Api(const std::string& method, const std::string& target, const std::string& body = "") {
    auto response = testsupport::HttpClient(backend_->port()).Request(method, target, body);
    EXPECT_TRUE(response.ok()) << method << " " << target << ": " << response.error().message();
    return response.ok() ? *response : testsupport::HttpResponse{};
  }

  // Starts an upload of the files; its activity ID ("" after a failure).
  std::string StartUpload(const std::vector<std::string>& paths) {
    const std::string target =
        "/api/connections/" + connection_id_ + "/object_stores/" + kStore + "/upload?confirm=true";
    auto started = Api("PUT", target, Json{{"abs_filepaths", paths}}.dump());
    EXPECT_EQ(started.status, 200) << started.body;
    return started.status == 200 ? Json::parse(started.body).value("activity_id", "") : "";
  }

  std::unique_ptr<testsupport::WsClient> OpenActivities() {
    auto opened =
        testsupport::WsClient::Connect(backend_->port(), "/api/connections/" + connection_id_ + "/activities");
    EXPECT_EQ(opened.status, 101) << opened.error << opened.body;
    return std::move(opened.client);
  }

  // Reads the activities socket until each of the activities has a result;
  // false when the socket ends or falls silent first.
  bool WaitForResults(testsupport::WsClient& socket, const std::vector<std::string>& ids) {
    auto ended = [&] {
      return std::ranges::all_of(ids, [&](const std::string& id) {
        return activities_.contains(id) && !activities_[id].value("result", "").empty();
      });
    };
    while (!ended()) {
      testsupport::WsEvent event = socket.Read(kEventuallyBound);
      if (event.kind != testsupport::WsEvent::Kind::kText) return false;
      const Json frame = Json::parse(event.data);
      for (const Json& activity : frame["activities"]) activities_[activity.value("id", "")] = activity;
    }
    return true;
  }

  std::unique_ptr<testsupport::NatsServer> nats_;
  natsutil::ConnectionPtr conn_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  // The last state of each activity the activities socket told of, by ID.
  std::map<std::string, Json> activities_;
  std::unique_ptr<ObjectStoreClient> client_;
  std::unique_ptr<ObjectStore> store_;
  std::unique_ptr<testsupport::RawObjectStore> raw_;
  std::unique_ptr<testsupport::BackendProcess> backend_;
  std::string connection_id_;
  testsupport::TempDir files_;
};

// The test waits until the upload's chunks are visibly on the server and
// then stops the backend (SIGTERM, as the desktop shell stops it on quit).
// Should the upload have finished between that look and the stop, its object
// shows it and the test tries again.
TEST_F(UploadsBackendTest, AnUploadEndedByAStopRemovesItsChunksAndTheLogSaysSo) {
  const std::string file = files_.Join("big.bin");
  WriteLargeFile(file);

  bool cut_short = false;
  for (int attempt = 0; attempt < kAttempts && !cut_short; ++attempt) {
    StartConnectedBackend();
    const std::string before = raw_->LiveRecords()["big.bin"];
    ASSERT_FALSE(StartUpload({file}).empty());
    ASSERT_TRUE(Eventually(kEventuallyBound, "the upload storing chunks or ending", [&] {
      return !raw_->UnnamedChunkSets().empty() || raw_->LiveRecords()["big.bin"] != before;
    }));
    ASSERT_EQ(backend_->Stop(), 0) << backend_->Stderr();
    cut_short = raw_->LiveRecords()["big.bin"] == before;
  }
  ASSERT_TRUE(cut_short) << "every upload finished before the stop";

  EXPECT_THAT(raw_->UnnamedChunkSets(), ::testing::IsEmpty());
  const std::string log = backend_->AppLog();
  EXPECT_THAT(log, HasSubstr("removed the chunks an unfinished upload left")) << log;
  EXPECT_THAT(log, HasSubstr("big.bin"));
}

// Two uploads of one name, started together, mostly both read the record
// they replace before either has stored its own. Both succeed; whichever
// record the store keeps, its chunks are the only ones left, and the object
// reads back whole. The files differ in size so that one upload mostly ends
// well before the other (its chunks were the ones left behind), and the
// pairs are repeated because not every pair interleaves that way.
TEST_F(UploadsBackendTest, UploadsOfOneNameAtOnceLeaveOnlyTheChunksOfTheObjectThatStays) {
  constexpr int kPairs = 16;
  const std::string contents[2] = {TestBytes(4 * kDefaultChunkSize, 1), TestBytes(12 * kDefaultChunkSize + 5, 2)};
  std::vector<std::string> paths;
  for (const char* folder : {"first", "second"}) {
    std::filesystem::create_directories(files_.Join(folder));
    paths.push_back(files_.Join(std::string(folder) + "/same.bin"));
    testsupport::WriteFileText(paths.back(), contents[paths.size() - 1]);
  }
  StartConnectedBackend();
  auto activities = OpenActivities();
  ASSERT_TRUE(activities);

  for (int pair = 0; pair < kPairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    std::vector<std::string> ids(2);
    std::latch together(2);
    std::vector<std::thread> uploads;
    for (size_t i = 0; i < 2; ++i) {
      uploads.emplace_back([&, i] {
        together.arrive_and_wait();
        ids[i] = StartUpload({paths[i]});
      });
    }
    for (std::thread& upload : uploads) upload.join();
    ASSERT_FALSE(ids[0].empty() || ids[1].empty());
    ASSERT_TRUE(WaitForResults(*activities, ids)) << "the activities socket ended or fell silent";
    for (const std::string& id : ids) {
      ASSERT_EQ(activities_[id].value("result", ""), "SUCCESS") << activities_[id].dump();
    }

    const std::string kept = raw_->LiveRecords()["same.bin"];
    EXPECT_EQ(raw_->ChunkSets().size(), 1u) << "the object's record names " << kept;
    EXPECT_THAT(raw_->UnnamedChunkSets(), ::testing::IsEmpty());
    std::string got;
    auto read = store_->Get("same.bin", [&](std::string_view data) {
      got.append(data);
      return activity::IoResult{data.size(), base::Ok()};
    });
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_TRUE(got == contents[0] || got == contents[1]) << got.size() << " bytes";
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace zorv::objectstore
