// An upload under way when the backend is stopped the normal way (SIGTERM,
// as the desktop shell stops it on quit): its chunks go before the process
// ends, and the log tells what became of them, as it does at the next start
// after a kill.
//
// The test waits until the upload's chunks are visibly on the server and
// then stops the backend. Should the upload have finished between that look
// and the stop, its object shows it and the test tries again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "objectstore/client.h"
#include "platform/env.h"
#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/raw_object_store.h"
#include "support/temp_dir.h"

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

class StoppedUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nats = testsupport::NatsServer::Start();
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    nats_ = std::move(*nats);
    auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(nats_->url(), "app", "app-secret"));
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    conn_ = *conn;
    jsm_ = std::make_unique<connection::JetStreamManager>(conn_, connection::JetStreamManagerOptions{});
    auto js = natsutil::JetStreamContext::New(conn_);
    ASSERT_TRUE(js.ok());
    ObjectStoreClient client(platform::Env::Default(), *jsm_, *js);
    auto store = client.Create(StoreConfig{.bucket = kStore});
    ASSERT_TRUE(store.ok()) << store.error().message();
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

  std::unique_ptr<testsupport::NatsServer> nats_;
  natsutil::ConnectionPtr conn_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::unique_ptr<testsupport::RawObjectStore> raw_;
  std::unique_ptr<testsupport::BackendProcess> backend_;
  std::string connection_id_;
  testsupport::TempDir files_;
};

TEST_F(StoppedUploadTest, AnUploadEndedByAStopRemovesItsChunksAndTheLogSaysSo) {
  const std::string file = files_.Join("big.bin");
  WriteLargeFile(file);

  bool cut_short = false;
  for (int attempt = 0; attempt < kAttempts && !cut_short; ++attempt) {
    StartConnectedBackend();
    const std::string before = raw_->LiveRecords()["big.bin"];
    auto started = Api("PUT", "/api/connections/" + connection_id_ + "/object_stores/" + kStore + "/upload?confirm=true",
                       Json{{"abs_filepaths", {file}}}.dump());
    ASSERT_EQ(started.status, 200) << started.body;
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

}  // namespace
}  // namespace zorv::objectstore
