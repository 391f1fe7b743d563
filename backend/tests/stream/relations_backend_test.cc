// The relations graph of the running backend over real mirrors, sources
// and republish mappings of a nats-server 2.9 (which drops subject
// transforms, so none appear here).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "stream/stream_tools_fixture.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;

class RelationsTest : public StreamToolsTest {
 protected:
  Json Relations(const std::string& stream, const std::string& query = "") {
    HttpResponse r = OnConnection("GET", "/streams/" + stream + "/relations" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  static std::vector<std::string> Names(const Json& node, const char* list) {
    std::vector<std::string> names;
    if (!node.contains(list)) return names;
    for (const Json& child : node[list]) names.push_back(child["stream"]["config"]["name"]);
    return names;
  }
};

TEST_F(RelationsTest, MirrorsSourcesRepublishAndDepth) {
  CreateStream({{"name", "ORDERS"},
                {"subjects", {"orders.>"}},
                {"storage", "memory"},
                {"republish", {{"src", "orders.>"}, {"dest", "audit.orders.>"}}}});
  CreateStream({{"name", "AUDIT"}, {"subjects", {"audit.>"}}, {"storage", "memory"}});
  CreateStream({{"name", "COPY"}, {"storage", "memory"}, {"mirror", {{"name", "ORDERS"}}}});
  CreateStream({{"name", "ALL"},
                {"storage", "memory"},
                {"sources", {{{"name", "ORDERS"}, {"filter_subject", "orders.eu.>"}}, {{"name", "GONE"}}}}});

  Json graph = Relations("ORDERS");
  EXPECT_EQ(graph["max_depth"], 3);
  EXPECT_EQ(graph["current_depth"], 3);
  const Json& root = graph["root_node"];
  EXPECT_EQ(root["relation_type"], "central");
  EXPECT_EQ(Names(root, "mirrors_that_mirror_me"), std::vector<std::string>{"COPY"});
  EXPECT_EQ(root["mirrors_that_mirror_me"][0]["mirror_config"]["name"], "ORDERS");
  EXPECT_EQ(Names(root, "streams_that_source_me"), std::vector<std::string>{"ALL"});
  EXPECT_EQ(root["streams_that_source_me"][0]["source_config"]["filter_subject"], "orders.eu.>");
  EXPECT_EQ(Names(root, "my_republish_target_streams"), std::vector<std::string>{"AUDIT"});
  EXPECT_EQ(root["my_republish_target_streams"][0]["matched_subjects"],
            (Json::array({{{"source", "orders.>"}, {"target", "audit.orders.>"}}})));

  // ALL, expanded one level down, lists its missing source as not found;
  // ORDERS, on ALL's path, is not listed again.
  const Json& all = root["streams_that_source_me"][0];
  EXPECT_EQ(Names(all, "my_source_streams"), std::vector<std::string>{"GONE"});
  const Json& gone = all["my_source_streams"][0];
  EXPECT_TRUE(gone["not_found"].get<bool>());
  EXPECT_FALSE(gone["error_message"].get<std::string>().empty());
  EXPECT_FALSE(gone["stream"].contains("state"));

  // From the target's side the republish relation points back.
  Json audit = Relations("AUDIT")["root_node"];
  EXPECT_EQ(Names(audit, "streams_that_republish_to_me"), std::vector<std::string>{"ORDERS"});
  // Two levels down ORDERS' own relations appear under it.
  EXPECT_EQ(Names(audit["streams_that_republish_to_me"][0], "mirrors_that_mirror_me"),
            std::vector<std::string>{"COPY"});

  // Depth 1: direct relations only, without children of their own.
  Json shallow = Relations("AUDIT", "?maxDepth=1")["root_node"];
  ASSERT_EQ(Names(shallow, "streams_that_republish_to_me"), std::vector<std::string>{"ORDERS"});
  EXPECT_FALSE(shallow["streams_that_republish_to_me"][0].contains("mirrors_that_mirror_me"));

  for (const char* query : {"?maxDepth=0", "?maxDepth=11", "?maxDepth=x"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(Relations("ORDERS", query)["max_depth"], 3);
  }
  EXPECT_EQ(Relations("ORDERS", "?maxDepth=10&disableCache=true")["max_depth"], 10);

  // The mirror's side, and an external source that cannot be fetched here.
  CreateStream({{"name", "FAR"},
                {"storage", "memory"},
                {"sources", {{{"name", "REMOTE"}, {"external", {{"api", "$JS.hub.API"}}}}}}});
  Json copy = Relations("COPY")["root_node"];
  EXPECT_EQ(copy["my_mirror_source"]["relation_type"], "my_mirror_source");
  EXPECT_EQ(copy["my_mirror_source"]["stream"]["config"]["name"], "ORDERS");
  EXPECT_EQ(copy["my_mirror_source"]["mirror_config"]["name"], "ORDERS");
  Json far = Relations("FAR")["root_node"];
  ASSERT_EQ(Names(far, "my_source_streams"), std::vector<std::string>{"REMOTE"});
  const Json& remote = far["my_source_streams"][0];
  EXPECT_FALSE(remote.contains("not_found")) << remote;
  EXPECT_FALSE(remote["error_message"].get<std::string>().empty());
  EXPECT_EQ(remote["source_config"]["external"]["api"], "$JS.hub.API");

  HttpResponse missing = OnConnection("GET", "/streams/NOSUCH/relations");
  EXPECT_EQ(missing.status, 500);
  EXPECT_NE(missing.body.find("failed to get root stream"), std::string::npos) << missing.body;
}

TEST_F(RelationsTest, CycleOfRelationsEndsAtThePathAndUnmatchedSubjectsAreSkipped) {
  // A sources B, and B republishes onto A's subjects (the server refuses
  // a cycle of sources alone).
  CreateStream({{"name", "B"},
                {"subjects", {"b.>"}},
                {"storage", "memory"},
                {"republish", {{"src", "b.>"}, {"dest", "a.from-b.>"}}}});
  CreateStream({{"name", "A"}, {"subjects", {"a.>"}}, {"storage", "memory"}, {"sources", {{{"name", "B"}}}}});
  // A subject the republish source does not match is skipped.
  CreateStream({{"name", "SKIP"},
                {"subjects", {"skip.a.>", "other.>"}},
                {"storage", "memory"},
                {"republish", {{"src", "skip.a.>"}, {"dest", "moved.>"}}}});
  CreateStream({{"name", "MOVED"}, {"subjects", {"moved.>"}}, {"storage", "memory"}});

  Json root = Relations("A", "?maxDepth=10")["root_node"];
  ASSERT_EQ(Names(root, "my_source_streams"), std::vector<std::string>{"B"});
  ASSERT_EQ(Names(root, "streams_that_republish_to_me"), std::vector<std::string>{"B"});
  EXPECT_EQ(root["streams_that_republish_to_me"][0]["matched_subjects"],
            (Json::array({{{"source", "b.>"}, {"target", "a.from-b.>"}}})));
  // The first B is expanded but cannot list A, which is on its path; the
  // second is not expanded again.
  const Json& first = root["my_source_streams"][0];
  EXPECT_FALSE(first.contains("streams_that_source_me"));
  EXPECT_FALSE(first.contains("my_republish_target_streams"));
  EXPECT_EQ(root["streams_that_republish_to_me"][0].size(), 3u) << "stream, relation_type, matched_subjects";

  Json skip = Relations("SKIP")["root_node"];
  ASSERT_EQ(Names(skip, "my_republish_target_streams"), std::vector<std::string>{"MOVED"});
  EXPECT_EQ(skip["my_republish_target_streams"][0]["matched_subjects"],
            (Json::array({{{"source", "skip.a.>"}, {"target", "moved.>"}}})));
  EXPECT_FALSE(skip.contains("streams_that_republish_to_me"));
}

}  // namespace
}  // namespace zorv::testsupport
