// Message page fetches of the running backend over a slow link to a real
// nats-server: a fetch whose request has ended stops, so the pages of other
// streams of the connection do not wait for it.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/slow_link.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;

// Every answer of the server reaches the backend this late.
constexpr auto kLinkDelay = std::chrono::milliseconds(100);
// A filter whose only message is the stream's first: the page walks back
// through the whole stream, one request per window of 49 sequences, far
// longer than a request waits for it over the slow link.
constexpr int kCommonMessages = 20000;

class MessagePageFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nats = testsupport::NatsServer::Start();
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    nats_ = std::move(*nats);
    auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(nats_->url(), "app", "app-secret"));
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    conn_ = *conn;
    connection::JetStreamManager jsm(conn_, {});
    for (const char* name : {"BIG", "SMALL"}) {
      const std::string lower = std::string(name) == "BIG" ? "big" : "small";
      ASSERT_TRUE(jsm.Request("STREAM.CREATE." + std::string(name),
                              Json{{"name", name}, {"subjects", {lower + ".>"}}, {"storage", "memory"}})
                      .ok());
    }
    Publish("big.rare", 1);
    Publish("big.common", kCommonMessages);
    Publish("small.a", 10);
    ASSERT_EQ((*jsm.Request("STREAM.INFO.BIG"))["state"]["messages"], kCommonMessages + 1);

    auto link = testsupport::SlowLink::Start(nats_->client_port(), kLinkDelay);
    ASSERT_TRUE(link.ok()) << link.error().message();
    link_ = std::move(*link);
    auto backend = testsupport::BackendProcess::Start();
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
    const Json side = testsupport::UserPasswordSide(link_->url());
    auto created = Call("POST", "/api/connections", Json{{"name", "slow"}, {"work_connection", side}}.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    connection_path_ = "/api/connections/" + Json::parse(created.body)["id"].get<std::string>();
    ASSERT_EQ(Call("PUT", connection_path_ + "/connect").status, 204);
  }

  void TearDown() override {
    backend_.reset();
    link_.reset();
  }

  // Core publishes, flushed: the server has stored them all when it answers
  // the flush.
  void Publish(const std::string& subject, int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(natsConnection_PublishString(conn_->raw(), subject.c_str(), "m"), NATS_OK);
    }
    ASSERT_EQ(natsConnection_FlushTimeout(conn_->raw(), 10000), NATS_OK);
  }

  testsupport::HttpResponse Call(const std::string& method, const std::string& target, const std::string& body = "") {
    auto response = testsupport::HttpRequest(backend_->port(), method, target, body, {}, std::chrono::seconds(60));
    EXPECT_TRUE(response.ok()) << target << ": " << response.error().message();
    return response.ok() ? *response : testsupport::HttpResponse{};
  }

  std::unique_ptr<testsupport::NatsServer> nats_;
  natsutil::ConnectionPtr conn_;
  std::unique_ptr<testsupport::SlowLink> link_;
  std::unique_ptr<testsupport::BackendProcess> backend_;
  std::string connection_path_;
};

TEST_F(MessagePageFetchTest, AFetchWhoseRequestEndedLeavesThePagesOfOtherStreams) {
  // As many slow pages as the connection runs at once; each answers its time
  // limit while its walk still has most of the stream ahead.
  std::vector<std::future<testsupport::HttpResponse>> slow;
  for (size_t i = 0; i < 4; ++i) {
    slow.push_back(std::async(std::launch::async,
                              [this] { return Call("GET", connection_path_ + "/streams/BIG/messages?subject=big.rare"); }));
  }
  for (auto& answer : slow) {
    const testsupport::HttpResponse page = answer.get();
    EXPECT_EQ(page.status, 500);
    EXPECT_NE(page.body.find("request timed out after"), std::string::npos) << page.body;
  }

  const testsupport::HttpResponse small = Call("GET", connection_path_ + "/streams/SMALL/messages");
  ASSERT_EQ(small.status, 200) << small.body;
  EXPECT_EQ(Json::parse(small.body).size(), 10u);
}

}  // namespace
}  // namespace zorv::stream
