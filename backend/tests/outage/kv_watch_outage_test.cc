// A key-value watch while its server is gone: it receives nothing then, and
// its sockets hear that it stopped and why, and when it is back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "natsutil/connection.h"
#include "outage/outage_fixture.h"
#include "support/eventually.h"
#include "support/ws_client.h"

namespace zorv::outage {
namespace {

using testsupport::WsClient;
using testsupport::WsEvent;

class KvWatchOutageTest : public OutageTest {
 protected:
  std::unique_ptr<WsClient> OpenUpdates(const std::string& activity_id) {
    auto opened = WsClient::Connect(backend_->port(), "/api/connections/" + connection_id_ +
                                                          "/kv_buckets/cfg/watch/" + activity_id + "/updates");
    EXPECT_TRUE(opened.client) << opened.status << " " << opened.error;
    return std::move(opened.client);
  }
  static Json NextFrame(WsClient& socket) {
    WsEvent event = socket.Read(std::chrono::seconds(30));
    EXPECT_EQ(event.kind, WsEvent::Kind::kText) << event.data << " " << event.close_code;
    return event.kind == WsEvent::Kind::kText ? Json::parse(event.data) : Json();
  }
};

TEST_F(KvWatchOutageTest, AWatchSaysWhenItStopsWithItsServerAndWhenItResumes) {
  // On disk, so that the bucket outlasts the server's restart.
  ASSERT_EQ(Call("POST", "/kv_buckets", Json{{"bucket", "cfg"}, {"storage", "file"}}).status, 201);
  auto started = Call("PUT", "/kv_buckets/cfg/watch/tab/start?keys=%3E");
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string activity_id = Json::parse(started.body)["activityId"];
  auto socket = OpenUpdates(activity_id);
  ASSERT_TRUE(socket);
  EXPECT_EQ(NextFrame(*socket), Json::array());

  const Json stopped = {{"status", "stopped"}, {"reason", natsutil::kNotConnectedText}};
  StopServer();
  EXPECT_EQ(NextFrame(*socket), stopped);
  // A socket opened during the outage hears it after the history.
  auto late = OpenUpdates(activity_id);
  ASSERT_TRUE(late);
  EXPECT_EQ(NextFrame(*late), Json::array());
  EXPECT_EQ(NextFrame(*late), stopped);

  RestartServer();
  EXPECT_EQ(NextFrame(*socket), (Json{{"status", "resumed"}}));
  EXPECT_EQ(NextFrame(*late), (Json{{"status", "resumed"}}));
  // JetStream may need a moment after the restart before it takes the put.
  ASSERT_TRUE(testsupport::Eventually(testsupport::kEventuallyBound, "the put is taken", [&] {
    return Call("PUT", "/kv_buckets/cfg/keys/after", Json{{"value", "v"}}).status == 204;
  }));
  const Json changes = NextFrame(*socket);
  ASSERT_TRUE(changes.is_array() && !changes.empty()) << changes;
  EXPECT_EQ(changes[0]["key"], "after");
}

}  // namespace
}  // namespace zorv::outage
