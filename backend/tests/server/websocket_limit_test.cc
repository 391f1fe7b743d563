// The bounds on open WebSockets and on requests handled at once, with the
// root router, the health socket, the connection routes and the account
// information route served in-process by the Beast server under small
// limits: sockets have their own bound, apart from the request handlers, and
// /health holds neither.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include "accountinfo/feature.h"
#include "connection/feature.h"
#include "healthcheck/feature.h"
#include "server/loopback_server.h"
#include "server/middleware.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/ws_client.h"
#include "websocketutil/accept.h"

namespace zorv::server {
namespace {

using testsupport::Eventually;
using testsupport::WsClient;
using testsupport::WsConnectResult;
using namespace std::chrono_literals;

// Fewer request handlers than sockets: a socket that kept its handler
// would lock every request out.
constexpr size_t kMaxWebSockets = 3;
constexpr size_t kMaxHandlers = 2;
// Bounds the waits of a test that fails; no test relies on it passing.
constexpr auto kSocketPatience = 20s;

class HandlerBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(services_.Open().ok());
    HttpServerOptions options;
    options.max_websockets = kMaxWebSockets;
    options.max_handlers = kMaxHandlers;
    options.handle_at_once = AnsweredAtOnce;
    base::Status started = server_.Start(
        [this](httputil::ResponseWriter& w, httputil::Request& r) { router_.ServeHTTP(w, r); }, options);
    ASSERT_TRUE(started.ok()) << started.error().message();
    // No request arrives before the test sends one.
    RootRouterOptions root;
    root.port = server_.port();
    SetupRootRouter(router_, root);
    feature::Routes routes(router_);
    ASSERT_TRUE(healthcheck::Start(services_.Services(), routes).ok());
    ASSERT_TRUE(connection::Start(services_.Services(), routes).ok());
    ASSERT_TRUE(accountinfo::Start(services_.Services(), routes).ok());
  }

  void TearDown() override {
    sockets_.clear();
    server_.Stop();
    services_.Close();
  }

  WsConnectResult ConnectHealthSocket() { return WsClient::Connect(server_.port(), "/api/healthcheck"); }

  int GetStatus(const std::string& target) {
    auto answer = testsupport::HttpRequest(server_.port(), "GET", target);
    return answer.ok() ? answer->status : 0;
  }

  testsupport::ConnectedServices services_;
  httputil::Router router_;
  LoopbackServer server_;
  std::vector<std::unique_ptr<WsClient>> sockets_;
};

TEST_F(HandlerBoundsTest, SocketsAtTheirBoundLeaveRequestsAnsweringAndRefuseOnlyTheNextSocket) {
  for (size_t i = 0; i < kMaxWebSockets; ++i) {
    WsConnectResult opened = ConnectHealthSocket();
    ASSERT_EQ(opened.status, 101) << i << ": " << opened.error << " " << opened.body;
    sockets_.push_back(std::move(opened.client));
  }
  auto health = testsupport::HttpRequest(server_.port(), "GET", "/health");
  ASSERT_TRUE(health.ok()) << health.error().message();
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "OK");
  EXPECT_EQ(GetStatus("/api/connections"), 200);

  WsConnectResult refused = ConnectHealthSocket();
  EXPECT_EQ(refused.status, 503);
  EXPECT_FALSE(refused.client);
  EXPECT_EQ(refused.body, "too many open WebSockets (at most 3); close one and retry\n");
  // The refusal costs the open sockets nothing, and requests still answer.
  EXPECT_EQ(GetStatus("/health"), 200);

  // A closed socket gives its place back once its handler has ended.
  ASSERT_TRUE(sockets_.back()->Close());
  sockets_.back()->WaitClosed();
  sockets_.pop_back();
  WsConnectResult reopened;
  ASSERT_TRUE(Eventually(kSocketPatience, "a socket upgrade that is not refused", [&] {
    reopened = ConnectHealthSocket();
    return reopened.status != 503;
  }));
  EXPECT_EQ(reopened.status, 101) << reopened.error << " " << reopened.body;
}

// Every request handler waits on a nats-server that stopped answering:
// ordinary requests are refused, and /health, which holds no handler, still
// answers.
TEST_F(HandlerBoundsTest, HealthAnswersWhileEveryRequestHandlerWaitsOnAFrozenServer) {
  auto nats = testsupport::NatsServer::Start();
  ASSERT_TRUE(nats.ok()) << nats.error().message();
  const std::string id = services_.AddConnection((*nats)->url(), "app", "app-secret");
  ASSERT_TRUE(services_.manager()->Connect(id).success);
  ASSERT_TRUE((*nats)->Freeze());
  struct Thaw {
    testsupport::NatsServer& nats;
    ~Thaw() { nats.Thaw(); }
  } thaw{**nats};

  // One request per handler waits on the frozen server; one whose time ran
  // out is sent again.
  std::vector<std::future<int>> waiting;
  auto keep_every_handler_waiting = [&] {
    std::erase_if(waiting, [](std::future<int>& w) { return w.wait_for(0s) == std::future_status::ready; });
    while (waiting.size() < kMaxHandlers) {
      waiting.push_back(std::async(std::launch::async, [this, id] {
        return GetStatus("/api/connections/" + id + "/account_info");
      }));
    }
  };
  int health = 0;
  ASSERT_TRUE(Eventually(kSocketPatience, "/health asked while ordinary requests are refused before and after it", [&] {
    keep_every_handler_waiting();
    if (GetStatus("/api/connections") != 503) return false;
    health = GetStatus("/health");
    return GetStatus("/api/connections") == 503;
  }));
  EXPECT_EQ(health, 200);
  (*nats)->Thaw();
}

// Without the Recoverer in front, a fault reaches the server itself.
TEST(WebSocketFaultTest, ASocketWhoseHandlerFaultsIsClosedAndGivesItsPlaceBack) {
  LoopbackServer server;
  HttpServerOptions options;
  options.max_websockets = 1;
  base::Status started = server.Start(
      [](httputil::ResponseWriter& w, httputil::Request& r) {
        if (websocketutil::Accept(w, r).ok()) throw std::runtime_error("fault after the upgrade");
      },
      options);
  ASSERT_TRUE(started.ok()) << started.error().message();
  for (int round = 0; round < 2; ++round) {
    WsConnectResult opened;
    ASSERT_TRUE(Eventually(kSocketPatience, "a socket upgrade that is not refused", [&] {
      opened = WsClient::Connect(server.port(), "/");
      return opened.status != 503;
    })) << round;
    ASSERT_EQ(opened.status, 101) << round << ": " << opened.error << " " << opened.body;
    EXPECT_EQ(opened.client->WaitClosed(kSocketPatience).kind, testsupport::WsEvent::Kind::kClosed) << round;
  }
}

}  // namespace
}  // namespace zorv::server
