// The features' sockets run under the root context of feature::Services and
// accept the origins it carries: ending the root (shutdown) ends an open
// socket's work while the HTTP server still runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "activity/activity_manager.h"
#include "activity/feature.h"
#include "feature/routes.h"
#include "feature/services.h"
#include "healthcheck/feature.h"
#include "httputil/recoverer.h"
#include "server/loopback_server.h"
#include "support/ws_client.h"

namespace zorv::server {
namespace {

using testsupport::WsClient;
using testsupport::WsConnectOptions;
using testsupport::WsEvent;
using namespace std::chrono_literals;

// The fixture creates no connection with this ID; it only fills the path parameter of the
// activities route.
constexpr char kConnectionID[] = "0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b";
constexpr char kAllowedOrigin[] = "http://dev.example:5173";

// Runs the healthcheck and activity features behind a real loopback server, so the tests speak
// WebSocket over TCP. SetUp fills services_ before it starts the features, which take their
// environment, activity manager and origins from it.
class SocketShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    activities_ = activity::NewActivityManager(platform::Env::Default(), logging::Logger()).value();
    services_.env = &platform::Env::Default();
    services_.activity_manager = activities_.get();
    services_.allowed_origins = {kAllowedOrigin};
    // Comes before the features register their routes, so that the recoverer wraps those routes
    // too.
    router_.Use(httputil::Recoverer);
    feature::Routes routes(router_);
    ASSERT_TRUE(healthcheck::Start(services_, routes).ok());
    ASSERT_TRUE(activity::Start(services_, routes).ok());
    base::Status started =
        server_.Start([this](httputil::ResponseWriter& w, httputil::Request& r) { router_.ServeHTTP(w, r); });
    ASSERT_TRUE(started.ok()) << started.error().message();
  }

  // The order matters: cancelling the root ends the work of open sockets, Stop then waits for the
  // serving thread, and only after that is the activity manager shut down, which the socket
  // handlers use. After the first test this is the second Cancel on the same context.
  void TearDown() override {
    services_.root_ctx->Cancel();
    server_.Stop();
    activities_->Shutdown();
  }

  // With no origin given, no Origin header is sent at all, as with a client that is not a browser.
  testsupport::WsConnectResult Connect(const std::string& target, const std::string& origin = "") {
    WsConnectOptions options;
    if (!origin.empty()) options.headers = {{"Origin", origin}};
    return WsClient::Connect(server_.port(), target, options);
  }

  std::shared_ptr<activity::ActivityManager> activities_;
  feature::Services services_;
  httputil::Router router_;
  // Declared last and so destroyed first: its destructor stops the serving while router_, which
  // the handler uses, still exists.
  LoopbackServer server_;
};

TEST_F(SocketShutdownTest, EndingTheRootContextClosesOpenSockets) {
  const std::string targets[] = {
      "/api/healthcheck",
      std::string("/api/connections/") + kConnectionID + "/activities",
  };
  std::vector<std::unique_ptr<WsClient>> clients;
  for (const std::string& target : targets) {
    auto connected = Connect(target);
    ASSERT_EQ(connected.status, 101) << target << " " << connected.error;
    clients.push_back(std::move(connected.client));
  }
  // The activities socket is serving once its first frame is out.
  WsEvent first = clients[1]->Read(10s);
  ASSERT_EQ(first.kind, WsEvent::Kind::kText) << first.data;
  // Both stay open while nothing ends them.
  EXPECT_EQ(clients[0]->Read(300ms).kind, WsEvent::Kind::kTimeout);

  // Only the context is cancelled and the server keeps running, so the closes seen below must come
  // from the sockets' own handling of the context.
  services_.root_ctx->Cancel();
  for (size_t i = 0; i < clients.size(); ++i) {
    // Ten seconds is an upper limit for slow machines, not a fixed wait.
    WsEvent closed = clients[i]->WaitClosed(10s);
    EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed) << targets[i] << " " << closed.data;
  }
}

TEST_F(SocketShutdownTest, SocketsAcceptTheOriginsTheServicesCarry) {
  struct Case {
    const char* origin;
    int status;
  };
  const Case cases[] = {
      {"", 101},
      {kAllowedOrigin, 101},
      {"http://other.example:5173", 403},
      {"zorv://localhost", 403},  // not among this test's origins
  };
  for (const Case& c : cases) {
    auto connected = Connect("/api/healthcheck", c.origin);
    EXPECT_EQ(connected.status, c.status) << c.origin;
    // A refused upgrade may leave no client to close. Code 1000 is the normal closure of the
    // WebSocket protocol.
    if (connected.client) connected.client->Close(1000, "");
  }
}

}  // namespace
}  // namespace zorv::server
