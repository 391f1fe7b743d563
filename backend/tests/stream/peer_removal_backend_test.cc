// Peer removal over its socket on a real 3-node nats-server cluster.
#include <chrono>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error.h"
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

  // The servers of the stream's replica group (leader and followers) as the
  // server reports them now; the error text when it cannot.
  base::Result<std::set<std::string>> Group(const std::string& stream) {
    auto info = Jsm().Request("STREAM.INFO." + stream);
    if (!info.ok()) return info.error();
    std::set<std::string> peers = {(*info)["cluster"].value("leader", "")};
    for (const Json& replica : (*info)["cluster"].value("replicas", Json::array())) peers.insert(replica["name"]);
    return peers;
  }

  // A follower, once the stream names as many as it should have.
  std::string FollowerOnceReplicated(const std::string& stream, size_t followers) {
    Json replicas;
    EXPECT_TRUE(Eventually(std::chrono::seconds(30), "the stream to name its followers", [&] {
      auto info = Jsm().Request("STREAM.INFO." + stream);
      replicas = info.ok() ? (*info)["cluster"].value("replicas", Json::array()) : Json::array();
      return replicas.size() == followers;
    })) << "last seen: " << replicas;
    return replicas.empty() ? "" : replicas[0]["name"].get<std::string>();
  }
};

TEST_F(PeerRemovalTest, RemovesAReplicaAndReportsEachPeer) {
  CreateStream({{"name", "REPL"}, {"subjects", {"repl.>"}}, {"storage", "file"}, {"num_replicas", 2}});
  const std::string follower = FollowerOnceReplicated("REPL", 1);
  ASSERT_FALSE(follower.empty());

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
  std::string seen;
  EXPECT_TRUE(Eventually(std::chrono::seconds(10), "the group to move off the removed server", [&] {
    auto group = Group("REPL");
    seen = group.ok() ? testing::PrintToString(*group) : group.error().message();
    return group.ok() && group->count(follower) == 0 && group->size() == 2;
  })) << "last seen: " << seen;

  SocketRun missing = RunSocket("/streams/NOSUCH/remove-peers", R"({"peers":[{"id":"x","peerName":"a"}]})");
  ASSERT_EQ(missing.frames.size(), 2u);
  EXPECT_FALSE(missing.frames[1]["success"].get<bool>());
  EXPECT_EQ(missing.end.close_code, 1000);
}

// An R3 stream on exactly three nodes: the server removes the follower, finds
// no node for a new replica and answers an error. The result says what is
// true: removed, with the stream short of a replica.
TEST_F(PeerRemovalTest, AFollowerWithoutReplacementIsRemovedAndTheShortfallSaid) {
  CreateStream({{"name", "TRIO"}, {"subjects", {"trio.>"}}, {"storage", "file"}, {"num_replicas", 3}});
  const std::string follower = FollowerOnceReplicated("TRIO", 2);
  ASSERT_FALSE(follower.empty());

  const Json request = {{"peers", {{{"id", "peer-0"}, {"peerName", follower}}}}};
  SocketRun run = RunSocket("/streams/TRIO/remove-peers", request.dump());
  ASSERT_EQ(run.Results().size(), 1u);
  const Json result = run.Results()[0];
  EXPECT_EQ(result["peerName"], follower);
  EXPECT_TRUE(result["success"].get<bool>()) << result;
  EXPECT_FALSE(result.contains("error")) << result;
  EXPECT_EQ(result.value("warning", ""),
            "no other server was found for a new replica: the stream runs with 2 of its 3 replicas");
  EXPECT_EQ(run.end.close_code, 1000);

  // The server agrees.
  auto group = Group("TRIO");
  ASSERT_TRUE(group.ok()) << group.error().message();
  EXPECT_EQ(group->size(), 2u) << testing::PrintToString(*group);
  EXPECT_EQ(group->count(follower), 0u);
  auto info = Jsm().Request("STREAM.INFO.TRIO");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ((*info)["config"]["num_replicas"], 3);
}

}  // namespace
}  // namespace zorv::testsupport
