// Peer removal over its socket on a real 3-node nats-server cluster.
#include <chrono>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "stream/stream_tools_fixture.h"
#include "support/eventually.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;

class PeerRemovalTest : public StreamToolsTest {
 protected:
  void SetUp() override {
    ASSERT_NE(backend_, nullptr);
    NatsServerOptions cluster;
    cluster.nodes = 3;
    UseServer(std::move(cluster));
  }
};

TEST_F(PeerRemovalTest, RemovesAReplicaAndReportsEachPeer) {
  CreateStream({{"name", "REPL"}, {"subjects", {"repl.>"}}, {"storage", "file"}, {"num_replicas", 2}});
  auto info = Jsm().Request("STREAM.INFO.REPL");
  ASSERT_TRUE(info.ok()) << info.error().message();
  ASSERT_TRUE((*info)["cluster"]["replicas"].is_array()) << *info;
  const std::string follower = (*info)["cluster"]["replicas"][0]["name"];

  const Json request = {{"peers",
                         {{{"id", "1"}, {"peerName", follower}},
                          {{"id", "2"}, {"peerName", "no-such-server"}},
                          {{"id", "3"}, {"peerName", "no-such-server"}}}}};
  SocketRun run = RunSocket("/streams/REPL/remove-peers", request.dump());
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames[0], (Json{{"type", "info"}, {"totalPeers", 3}}));
  std::map<std::string, Json> by_id;
  for (const Json& result : run.Results()) by_id[result["id"]] = result;
  ASSERT_EQ(by_id.size(), 3u);
  EXPECT_TRUE(by_id["1"]["success"].get<bool>()) << by_id["1"];
  EXPECT_FALSE(by_id["1"].contains("error"));
  EXPECT_EQ(by_id["1"]["peerName"], follower);
  for (const char* id : {"2", "3"}) {
    EXPECT_FALSE(by_id[id]["success"].get<bool>()) << by_id[id];
    EXPECT_FALSE(by_id[id]["error"].get<std::string>().empty());
  }
  EXPECT_EQ(run.end.close_code, 1000);
  EXPECT_EQ(run.end.close_reason, "operation completed");

  // The removed server no longer holds a replica once the group has moved.
  std::string cluster;
  EXPECT_TRUE(Eventually(std::chrono::seconds(10), "the group to move off the removed server", [&] {
    auto now = Jsm().Request("STREAM.INFO.REPL");
    if (!now.ok()) {
      cluster = now.error().message();
      return false;
    }
    cluster = (*now)["cluster"].dump();
    std::set<std::string> peers = {(*now)["cluster"].value("leader", "")};
    for (const Json& replica : (*now)["cluster"].value("replicas", Json::array())) peers.insert(replica["name"]);
    return peers.count(follower) == 0 && peers.size() == 2;
  })) << "last seen: " << cluster;

  SocketRun missing = RunSocket("/streams/NOSUCH/remove-peers", R"({"peers":[{"id":"x","peerName":"a"}]})");
  ASSERT_EQ(missing.frames.size(), 2u);
  EXPECT_FALSE(missing.frames[1]["success"].get<bool>());
  EXPECT_EQ(missing.end.close_code, 1000);
}

}  // namespace
}  // namespace zorv::testsupport
