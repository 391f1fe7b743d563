// The live statistics socket in process, served over a real HTTP server on
// loopback, over the suite's nats-server and its system account. The
// feature's threads start through a ThreadLimitEnv that refuses some.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "activity/activity_manager.h"
#include "cache/cache.h"
#include "connection/connection.h"
#include "feature/routes.h"
#include "httputil/http.h"
#include "server/loopback_server.h"
#include "servers/feature.h"
#include "support/connected_services.h"
#include "support/failing_env.h"
#include "support/nats_server_suite.h"
#include "support/ws_client.h"

namespace zorv::servers {
namespace {

using Json = nlohmann::json;
using testsupport::WsClient;
using testsupport::WsEvent;

// Serves the statistics feature's routes over loopback HTTP and talks to them as a WebSocket
// client. SetUp stores a connection whose work and system sides point to the suite's server,
// starts the feature on the router and then serves that router. The test opens the watch for the
// stored connection. Thread starts of the feature go through the fixture's thread limit, whose
// counters decide which start is refused.
connection::ConnectionDetails UserSide(const std::string& url, const std::string& user, const std::string& password) {
  connection::ConnectionDetails side;
  side.url = url;
  side.authentication_type = std::string(connection::kAuthUsernamePassword);
  side.username_password = connection::UsernamePassword{user, password};
  return side;
}

class StatsSocketTest : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override {
    base::Status opened = connected_.Open();
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    connection::Connection record;
    record.name = "stats";
    record.work_connection = UserSide(server_->url(), "app", "app-secret");
    record.sys_connection = UserSide(server_->url(), "sys", "sys-secret");
    base::Status created = connected_.records()->CreateConnection(record);
    ASSERT_TRUE(created.ok()) << created.error().message();
    // OpenWatch puts this ID in the watch URL.
    connection_id_ = record.id;
    activities_ = activity::NewActivityManager(platform::Env::Default(), logging::Logger()).value();

    feature::Services services = connected_.Services();
    // The activity manager above got the default environment, so its own threads do not use up the
    // counted starts.
    services.env = &threads_;
    services.activity_manager = activities_.get();
    services.cache = &cache_;
    feature::Routes routes(router_);
    // Routes are registered before the HTTP server starts, so the first request already finds
    // them.
    ASSERT_TRUE(servers::Start(services, routes).ok());
    base::Status started =
        server_http_.Start([this](httputil::ResponseWriter& w, httputil::Request& r) { router_.ServeHTTP(w, r); });
    ASSERT_TRUE(started.ok()) << started.error().message();
  }
  // Requests stop first, since handlers use the activities and connections closed after it.
  // GoogleTest runs this even when an assertion in SetUp failed, so activities_ may still be null.
  void TearDown() override {
    server_http_.Stop();
    if (activities_) activities_->Shutdown();
    connected_.Close();
  }

  // A status other than 101, the switch to WebSocket, is a non-fatal failure here, so callers must
  // check the client before using it.
  std::unique_ptr<WsClient> OpenWatch() {
    auto opened = WsClient::Connect(server_http_.port(),
                                    "/api/connections/" + connection_id_ + "/servers/stats/watch?tabId=tab");
    EXPECT_EQ(opened.status, 101) << opened.error << opened.body;
    return std::move(opened.client);
  }

  testsupport::ThreadLimitEnv threads_;
  testsupport::ConnectedServices connected_;
  std::shared_ptr<activity::ActivityManager> activities_;
  cache::Cache cache_;
  httputil::Router router_;
  server::LoopbackServer server_http_;
  std::string connection_id_;
};

// The socket's ping loop takes two threads, the collection a third; the
// fourth finds the servers again every few seconds. When that one cannot
// start, the watch fails and its socket says why.
TEST_F(StatsSocketTest, AWatchThatCannotFollowTheServersClosesWithWhy) {
  // Set after SetUp, so starts made there do not count against the three.
  threads_.starts_before_refusals = 3;
  threads_.refusals = 1;
  auto socket = OpenWatch();
  ASSERT_TRUE(socket);
  // The upgrade has succeeded by now, so the later failure can reach the client only through the
  // socket, as a close code and reason.
  WsEvent event = socket->Read();
  ASSERT_EQ(event.kind, WsEvent::Kind::kText) << event.data;
  EXPECT_EQ(Json::parse(event.data)[0]["type"], "connection");
  WsEvent closed = socket->WaitClosed(std::chrono::seconds(30));
  ASSERT_EQ(closed.kind, WsEvent::Kind::kClosed) << closed.data;
  // 1011 is the WebSocket code for an unexpected condition on the server.
  EXPECT_EQ(closed.close_code, 1011);
  EXPECT_EQ(closed.close_reason,
            "Failed to start server stats watching: thread start refused: Resource temporarily unavailable");
  // Zero shows that the refusal was really used up, so the close came from the refused start.
  EXPECT_EQ(threads_.refusals, 0);
}

}  // namespace
}  // namespace zorv::servers
