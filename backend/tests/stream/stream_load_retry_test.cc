// Stream lookups against a real nats-server: a stream that is not found is
// asked for again after a pause, and the backend's shutdown ends those
// pauses. A plain subscriber beside the server counts the lookups.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <memory>
#include <string>

#include "base/context.h"
#include "cache/cache.h"
#include "natsutil/jetstream_context.h"
#include "stream/service.h"
#include "support/connected_services.h"
#include "support/nats_server.h"
#include "support/sent_before_marker.h"

namespace zorv::stream {
namespace {

// The JetStream API subject of an info request for the stream MISSING, so one message here is one
// lookup.
constexpr char kLookupSubject[] = "$JS.API.STREAM.INFO.MISSING";

// The tests build their own service through NewService, because they need to hold the context that
// stops it.
class StreamLoadRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::NatsServer::Start();
    ASSERT_TRUE(server.ok()) << server.error().message();
    server_ = std::move(*server);
    ASSERT_TRUE(connected_.Open().ok());
    connection_id_ = connected_.AddConnection(server_->url(), "app", "app-secret");
    ASSERT_FALSE(connection_id_.empty());
    // Connected up front, as GetStream and Lookups both work on an active connection.
    ASSERT_TRUE(connected_.manager()->Connect(connection_id_).success);

    auto watcher = natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
    ASSERT_TRUE(watcher.ok()) << watcher.error().message();
    watcher_ = *watcher;
    ASSERT_EQ(natsConnection_SubscribeSync(&lookups_, watcher_->raw(), kLookupSubject), NATS_OK);
    // The flush returns once the server has handled the subscription. Without it the first lookup
    // could pass uncounted.
    ASSERT_EQ(natsConnection_Flush(watcher_->raw()), NATS_OK);
  }

  void TearDown() override {
    // The subscription goes before its connection, and is null when SetUp stopped early.
    if (lookups_) natsSubscription_Destroy(lookups_);
    watcher_.reset();
    connected_.Close();
  }

  // Cancelling `stop` plays the backend's shutdown. A failed start yields null, which the tests
  // check before use.
  std::shared_ptr<StreamService> NewService(base::ContextPtr stop) {
    auto service = NewStreamService(platform::Env::Default(), *connected_.manager(), connected_.db(), cache_,
                                    logging::Logger(), std::move(stop));
    EXPECT_TRUE(service.ok()) << service.error().message();
    return service.ok() ? *service : nullptr;
  }

  // The lookups the backend has sent so far, over its work connection.
  int Lookups() {
    auto js = connected_.manager()->GetJetStreamContextForID(connection_id_);
    EXPECT_TRUE(js.ok()) << js.error().message();
    if (!js.ok()) return -1;
    // The marker travels on the connection that carried the lookups, and the server handles one
    // connection's messages in order. What arrived before the marker is therefore the full count,
    // with no fixed wait.
    return testsupport::TakeMessagesSentBefore(lookups_, (*js)->connection()->raw(), kLookupSubject);
  }

  std::unique_ptr<testsupport::NatsServer> server_;
  testsupport::ConnectedServices connected_;
  cache::Cache cache_;
  std::string connection_id_;
  natsutil::ConnectionPtr watcher_;
  natsSubscription* lookups_ = nullptr;
};

// Four is the first request and three repeats.
TEST_F(StreamLoadRetryTest, AStreamNotFoundIsAskedForFourTimes) {
  auto stop = base::Context::WithCancel(base::Context::Background());
  auto service = NewService(stop);
  ASSERT_NE(service, nullptr);
  auto stream = service->GetStream(connection_id_, "MISSING");
  ASSERT_FALSE(stream.ok());
  EXPECT_NE(stream.error().message().find("stream not found"), std::string::npos) << stream.error().message();
  EXPECT_EQ(Lookups(), 4);
}

TEST_F(StreamLoadRetryTest, AfterShutdownNoLookupIsRepeated) {
  auto stop = base::Context::WithCancel(base::Context::Background());
  auto service = NewService(stop);
  ASSERT_NE(service, nullptr);
  // Cancelled before the lookup begins: the first request still goes out, but no repeat follows
  // it, hence the count of 1.
  stop->Cancel();
  auto stream = service->GetStream(connection_id_, "MISSING");
  ASSERT_FALSE(stream.ok());
  // The caller still gets the answer about the stream, not an error about the cancelled context.
  EXPECT_NE(stream.error().message().find("stream not found"), std::string::npos) << stream.error().message();
  EXPECT_EQ(Lookups(), 1);
}

}  // namespace
}  // namespace zorv::stream
