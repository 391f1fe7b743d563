// Deletes through the running backend whose removal of the object's chunks
// does not happen at once: the server refuses it (the connection's user may
// not purge streams), or a kill of the backend cuts the delete short while it
// waits for the removal's answer. The object is deleted either way, and its
// chunks go once the server allows their removal, in the same process or the
// next one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
#include "support/object_store_client.h"

namespace zorv::objectstore {
namespace {

using Json = nlohmann::json;
using testsupport::Eventually;
using testsupport::kEventuallyBound;
using ::testing::HasSubstr;

constexpr char kStoreName[] = "files";
constexpr char kObjectName[] = "big.bin";
// 1 MiB: eight chunks.
constexpr size_t kObjectSize = 8 * kDefaultChunkSize;
constexpr char kNoPurges[] = R"({publish: {deny: ["$JS.API.STREAM.PURGE.>"]}})";

// The test's own user, who may do anything, and the backend's, who may not
// purge streams unless allowed.
std::vector<testsupport::NatsAccount> AccountsWithKeeper(bool keeper_may_purge) {
  const testsupport::NatsUser keeper{"keeper", "keeper-secret", "", keeper_may_purge ? "" : kNoPurges};
  return {{"APP", true, {{"app", "app-secret", ""}, keeper}}};
}

class DeletesBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::NatsServerOptions options;
    options.accounts = AccountsWithKeeper(/*keeper_may_purge=*/false);
    auto nats = testsupport::NatsServer::Start(options);
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    nats_ = std::move(*nats);
    ASSERT_NO_FATAL_FAILURE(ConnectDirect());
    auto store = client_->Create(StoreConfig{.bucket = kStoreName});
    ASSERT_TRUE(store.ok()) << store.error().message();

    folders_ = std::make_shared<testsupport::BackendFolders>();
    ASSERT_NO_FATAL_FAILURE(StartBackend());
    const Json record = {{"name", "deletes"},
                         {"work_connection", testsupport::UserPasswordSide(nats_->url(), "keeper", "keeper-secret")}};
    auto created = Api("POST", "/api/connections", record.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    connection_id_ = Json::parse(created.body)["id"];
    Connect();
  }

  // The test's own connection to the server, as the user who may do anything.
  void ConnectDirect() {
    raw_.reset();
    client_.reset();
    jsm_.reset();
    auto direct =
        testsupport::ConnectObjectStoreClient(testsupport::UserConnectOptions(nats_->url(), "app", "app-secret"));
    ASSERT_TRUE(direct.ok()) << direct.error().message();
    conn_ = direct->conn;
    jsm_ = std::move(direct->jsm);
    client_ = std::move(direct->client);
    raw_ = std::make_unique<testsupport::RawObjectStore>(*jsm_, kStoreName);
  }

  // A backend on the test's folders, so that a restart finds the database
  // (the connection record and the work in flight) of the one before.
  void StartBackend() {
    auto backend = testsupport::BackendProcess::Start({.folders = folders_});
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
  }

  void Connect() { ASSERT_EQ(Api("PUT", "/api/connections/" + connection_id_ + "/connect").status, 204); }

  // The server once more, its user of the backend now allowed to purge.
  void AllowPurges() {
    nats_->ReplaceAccounts(AccountsWithKeeper(/*keeper_may_purge=*/true));
    ASSERT_TRUE(nats_->Restart().ok()) << nats_->Log();
    ASSERT_NO_FATAL_FAILURE(ConnectDirect());
  }

  testsupport::HttpResponse Api(const std::string& method, const std::string& target, const std::string& body = "") {
    auto response = testsupport::HttpClient(backend_->port()).Request(method, target, body);
    EXPECT_TRUE(response.ok()) << method << " " << target << ": " << response.error().message();
    return response.ok() ? *response : testsupport::HttpResponse{};
  }

  std::string DeleteTarget() const {
    return "/api/connections/" + connection_id_ + "/object_stores/" + kStoreName +
           "/objects?objectName=" + kObjectName;
  }

  // Puts the object with the test's own client; its chunk set.
  std::string PutObject() {
    auto store = client_->Open(kStoreName);
    EXPECT_TRUE(store.ok()) << store.error().message();
    if (!store.ok()) return "";
    const std::string data = TestBytes(kObjectSize);
    size_t at = 0;
    auto put = store->Put(ObjectMeta{.name = kObjectName}, [&](char* buffer, size_t size) {
      const size_t n = std::min(size, data.size() - at);
      std::copy_n(data.data() + at, n, buffer);
      at += n;
      return activity::IoResult{n, base::Ok()};
    });
    EXPECT_TRUE(put.ok()) << put.error().message();
    return put.ok() ? put->nuid : "";
  }

  bool LogHas(const std::string& text) const { return backend_->AppLog().find(text) != std::string::npos; }

  // The chunk set goes, and the log tells it.
  void ExpectChunksRemoved(const std::string& nuid) {
    EXPECT_TRUE(Eventually(kEventuallyBound, "the deleted object's chunks to be removed",
                           [&] { return !raw_->ChunkSets().contains(nuid); }))
        << "chunk sets: " << testing::PrintToString(raw_->ChunkSets());
    EXPECT_TRUE(Eventually(kEventuallyBound, "the log to tell the removal",
                           [&] { return LogHas("removed the chunks of a deleted object"); }))
        << backend_->AppLog();
  }

  std::unique_ptr<testsupport::NatsServer> nats_;
  std::shared_ptr<testsupport::BackendFolders> folders_;
  std::unique_ptr<testsupport::BackendProcess> backend_;
  std::string connection_id_;
  natsutil::ConnectionPtr conn_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::unique_ptr<ObjectStoreClient> client_;
  // What the server holds, read with JetStream requests of the test's own.
  std::unique_ptr<testsupport::RawObjectStore> raw_;
};

// The deletion is stored, so the delete answers success; the chunks the
// server would not remove wait, and the log says so.
TEST_F(DeletesBackendTest, ADeleteWhoseChunksTheServerWillNotRemoveSucceedsAndTheChunksGoOnceItAllowsIt) {
  const std::string nuid = PutObject();
  ASSERT_EQ(raw_->ChunkSets()[nuid], 8u);

  auto deleted = Api("DELETE", DeleteTarget());
  EXPECT_EQ(deleted.status, 204) << deleted.body;
  EXPECT_FALSE(raw_->LiveRecords().contains(kObjectName));
  EXPECT_EQ(raw_->ChunkSets()[nuid], 8u) << "the server refused their removal";
  EXPECT_TRUE(Eventually(kEventuallyBound, "the log to say the chunks wait", [&] {
    return LogHas("could not remove the chunks of a deleted object yet; they wait for clean-up");
  })) << backend_->AppLog();

  ASSERT_NO_FATAL_FAILURE(AllowPurges());
  ExpectChunksRemoved(nuid);
  EXPECT_FALSE(raw_->LiveRecords().contains(kObjectName));
}

// The server refuses the removal, so the delete is still waiting for its
// answer once the deletion is stored: the kill comes between the two steps.
TEST_F(DeletesBackendTest, ChunksOfADeleteCutShortByAKillAreRemovedOnceConnectedAfterTheRestart) {
  const std::string nuid = PutObject();
  ASSERT_EQ(raw_->ChunkSets()[nuid], 8u);

  auto deleting = std::async(std::launch::async, [port = backend_->port(), target = DeleteTarget()] {
    return testsupport::HttpRequest(port, "DELETE", target);
  });
  ASSERT_TRUE(Eventually(kEventuallyBound, "the deletion to be stored",
                         [&] { return !raw_->LiveRecords().contains(kObjectName); }));
  backend_->Kill();
  deleting.wait();

  ASSERT_NO_FATAL_FAILURE(AllowPurges());
  ASSERT_NO_FATAL_FAILURE(StartBackend());
  EXPECT_EQ(raw_->ChunkSets()[nuid], 8u) << "nothing is removed before the connection is connected";
  Connect();
  ExpectChunksRemoved(nuid);
  EXPECT_THAT(backend_->AppLog(), HasSubstr("a delete of the last run left chunks"));
}

}  // namespace
}  // namespace zorv::objectstore
