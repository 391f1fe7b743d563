// The monitoring views, rates and history of live statistics, and the meta
// leader rules, from hand-made server reports.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "servers/dto.h"
#include "servers/server_service.h"
#include "servers/stats_collector.h"

namespace zorv::servers {
namespace {

using namespace std::chrono_literals;

// The text keeps one decimal and drops the rest: 123456789 ns is 123.456789 ms and gives 123.4ms,
// where rounding would give 123.5ms. Likewise 3999 ms ends as 3.9s, not 4s. A whole value has no
// decimal, zero seconds stay after minutes, and a zero duration is the empty text.
TEST(MonitoringViewsTest, DurationTextsAreCutNotRounded) {
  struct Case {
    std::chrono::nanoseconds duration;
    std::string text;
  } cases[] = {
      {0ns, ""},
      {1234567us, "1.2s"},
      {123456789ns, "123.4ms"},
      {1h + 2min + 3999ms, "1h2m3.9s"},
      {2min, "2m0s"},
      {500us, "500µs"},
      {10s, "10s"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertDurationToString(c.duration), c.text) << c.text;
  // 90061 s is 25 hours (90000 s) plus 61 s, and the 900 ms are dropped. Hours are not carried
  // over into days.
  EXPECT_EQ(UptimeText(90061s + 900ms), "25h1m1s");
  EXPECT_EQ(UptimeText(59s), "59s");
  EXPECT_EQ(UptimeText(240s), "4m0s");
  // Unlike the duration text above, a zero uptime is written out.
  EXPECT_EQ(UptimeText(0s), "0s");
}

TEST(MonitoringViewsTest, VarzPresenceRules) {
  // Durations are in nanoseconds, as the server reports them: 120000000000 is two minutes and
  // 1500000 is 1.5 ms. The extra braces around the replica make replicas an array of one object;
  // without them nlohmann would read the pairs as the object itself.
  const Json varz = {{"server_id", "N1"},
                     {"server_name", "a"},
                     {"ping_interval", 120000000000},
                     {"write_deadline", 10000000000},
                     {"tags", Json::array()},
                     {"jetstream", {{"config", {{"max_memory", 5}}},
                                    {"meta", {{"leader", "a"}, {"replicas", {{{"name", "b"}, {"active", 1500000}}}}}}}}};
  OrderedJson dto = VarzToVarzDTO(varz);
  EXPECT_EQ(dto["ping_interval"], "2m0s");
  EXPECT_EQ(dto["write_deadline"], "10s");
  // An empty list is left out just like a field that was never reported. The check uses contains
  // because operator[] on a mutable json would insert a null under the missing key.
  EXPECT_FALSE(dto.contains("tags"));
  EXPECT_FALSE(dto.contains("git_commit"));
  // None of these sections is in the report, yet each comes out as an empty object, so a reader
  // can look inside without testing for null first.
  for (const char* key : {"cluster", "gateway", "leaf", "mqtt", "websocket"}) {
    EXPECT_EQ(dto[key], OrderedJson::object()) << key;
  }
  EXPECT_TRUE(dto["http_req_stats"].is_null());
  EXPECT_TRUE(dto["slow_consumer_stats"].is_null());
  // A missing start time becomes the year 1 timestamp that Go prints for its zero time.
  EXPECT_EQ(dto["start"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(dto["jetstream"]["meta"]["replicas"][0]["active"], "1.5ms");
  EXPECT_FALSE(dto["jetstream"].contains("stats"));
  // With no ping_interval in the report the duration counts as zero, which the duration text turns
  // into "".
  EXPECT_EQ(VarzToVarzDTO(Json::object())["ping_interval"], "");
  // No report at all stays null and is not dressed up as a view full of defaults.
  EXPECT_TRUE(VarzToVarzDTO(nullptr).is_null());

  // The count is kept as reported, while a missing leafs list becomes null rather than an empty
  // array.
  OrderedJson leafz = LeafzToLeafzDTO({{"server_id", "N1"}, {"leafnodes", 0}});
  EXPECT_TRUE(leafz["leafs"].is_null());
  EXPECT_EQ(leafz["leafnodes"], 0);
}

TEST(MonitoringViewsTest, StatisticsViewAndListEntry) {
  const auto now = std::chrono::system_clock::now();
  Server server;
  server.info = {{"name", "a"}, {"id", "N1"}, {"cluster", ""}, {"ver", "2.9.10"}};
  server.stats = {{"start", "2000-01-01T00:00:00Z"}, {"sent", {{"msgs", 1}}}};
  server.rtt = 1500us;
  OrderedJson dto = ServerToServerDTO(server, now);
  // An empty cluster name is dropped from the info, as it would be for a server outside a cluster.
  EXPECT_FALSE(dto["info"].contains("cluster"));
  EXPECT_FALSE(dto["stats"].contains("jetstream"));
  EXPECT_FALSE(dto["stats"].contains("routes"));
  // Only sent was reported; the missing received side is filled with zero counters.
  EXPECT_EQ(dto["stats"]["received"], (OrderedJson{{"msgs", 0}, {"bytes", 0}}));
  EXPECT_TRUE(dto["leafz"].is_null());
  EXPECT_TRUE(dto["connz"].is_null());
  // The round trip is given in whole milliseconds, rounded: 1.5 ms becomes 2ms, where the duration
  // text would say 1.5ms.
  EXPECT_EQ(dto["rtt"], "2ms");

  // Only memory and the meta group are given. The view adds an empty-handed config object and zero
  // api counters, but leaves the replicas out of meta.
  server.stats["jetstream"] = {{"stats", {{"memory", 1}}}, {"meta", {{"leader", "a"}, {"replicas", Json::array({1})}}}};
  dto = ServerToServerDTO(server, now);
  EXPECT_TRUE(dto["stats"]["jetstream"]["config"].is_object());
  EXPECT_EQ(dto["stats"]["jetstream"]["stats"]["api"], (OrderedJson{{"total", 0}, {"errors", 0}}));
  EXPECT_FALSE(dto["stats"]["jetstream"]["meta"].contains("replicas"));
}

// Bytes are ten times the messages and the stored bytes equal them, so one number sets three
// counters. CPU and memory are the same in all samples, and sent stays zero.
TimestampedStats Sample(std::chrono::system_clock::time_point at, int64_t in_msgs, uint64_t connections,
                        bool jetstream = false) {
  OrderedJson stats = {{"cpu", 2.5},
                       {"mem", 1000},
                       {"total_connections", connections},
                       {"sent", {{"msgs", 0}, {"bytes", 0}}},
                       {"received", {{"msgs", in_msgs}, {"bytes", in_msgs * 10}}}};
  if (jetstream) stats["jetstream"] = {{"stats", {{"storage", in_msgs}, {"memory", 0}}}};
  return {at, stats};
}

// A rate is the difference of two counters over the seconds between the samples. In the first case
// 300 messages, 3000 bytes and 3 connections over 1.5 s give 200, 2000 and 2. With no time between
// the samples the divisor is 1, so 50 messages give 50. After a restart the counters fall, and the
// rate must be 0: neither negative nor, for unsigned connection counts, a huge wrapped number.
TEST(LiveStatisticsTest, RatesBetweenSamplesNeverGoNegative) {
  const auto t0 = std::chrono::system_clock::now();
  struct Case {
    std::string name;
    TimestampedStats previous, current;
    double in_per_second, bytes_in_per_second, connections_per_second;
  } cases[] = {
      {"1.5 s apart", Sample(t0, 100, 4), Sample(t0 + 1500ms, 400, 7), 200, 2000, 2},
      {"same time divides by 1", Sample(t0, 100, 4), Sample(t0, 150, 4), 50, 500, 0},
      {"counters reset by a restart", Sample(t0, 5000, 40), Sample(t0 + 1s, 3, 1), 0, 0, 0},
  };
  for (const auto& c : cases) {
    OrderedJson metrics = CalculateServerMetrics(c.current, &c.previous);
    EXPECT_DOUBLE_EQ(metrics["messages_in_per_second"].get<double>(), c.in_per_second) << c.name;
    EXPECT_DOUBLE_EQ(metrics["bytes_in_per_second"].get<double>(), c.bytes_in_per_second) << c.name;
    EXPECT_DOUBLE_EQ(metrics["connections_per_second"].get<double>(), c.connections_per_second) << c.name;
    EXPECT_EQ(metrics["cpu_percentage"], 2.5);
    EXPECT_EQ(metrics["memory_usage_bytes"], 1000);
    EXPECT_EQ(metrics["jetstream_file_storage_bytes_per_second"], 0.0) << "no JetStream in the samples";
  }
  // With no earlier sample there is nothing to subtract, so the rates are 0, while CPU is a
  // reading of the moment and still shows.
  OrderedJson first = CalculateServerMetrics(Sample(t0, 9, 9), nullptr);
  EXPECT_EQ(first["messages_in_per_second"], 0.0);
  EXPECT_EQ(first["cpu_percentage"], 2.5);
  const TimestampedStats before = Sample(t0, 10, 1, true);
  // Stored bytes grow from 10 to 30 in 2 s, which gives 10 a second.
  OrderedJson stored = CalculateServerMetrics(Sample(t0 + 2s, 30, 1, true), &before);
  EXPECT_DOUBLE_EQ(stored["jetstream_file_storage_bytes_per_second"].get<double>(), 10);
}

TEST(LiveStatisticsTest, HistoryKeepsTheLastSixtySamplesOldestFirst) {
  StatsCollector collector("N1", {{"id", "N1"}});
  // Before the first sample the history is an empty array and the metrics are present at zero, so
  // a reader needs no special case.
  OrderedJson empty = collector.Snapshot();
  EXPECT_EQ(empty["stats_history"], OrderedJson::array());
  EXPECT_EQ(empty["metrics"]["messages_in_per_second"], 0.0);

  const auto t0 = std::chrono::system_clock::now();
  // Samples 0 to 60 are one more than the history holds, so sample 0 falls out and the ends are 1
  // and 60. The rate comes from the last two: one message in one second.
  for (int i = 0; i < 61; ++i) collector.AddStats(Sample(t0 + std::chrono::seconds(i), i, 0));
  OrderedJson snapshot = collector.Snapshot();
  ASSERT_EQ(snapshot["stats_history"].size(), 60u);
  EXPECT_EQ(snapshot["stats_history"][0]["stats"]["received"]["msgs"], 1);
  EXPECT_EQ(snapshot["stats_history"][59]["stats"]["received"]["msgs"], 60);
  EXPECT_DOUBLE_EQ(snapshot["metrics"]["messages_in_per_second"].get<double>(), 1);
}

TEST(LiveStatisticsTest, ASnapshotSaysWhenTheServerStoppedAnswering) {
  StatsCollector collector("N1", {{"id", "N1"}, {"name", "n1"}});
  EXPECT_EQ(collector.server_name(), "n1");
  const auto t0 = std::chrono::system_clock::now();
  collector.AddStats(Sample(t0, 1, 0));
  EXPECT_FALSE(collector.Snapshot().contains("error"));
  collector.SetFailure("failed to receive server stats");
  OrderedJson failing = collector.Snapshot();
  EXPECT_EQ(failing["error"], "failed to receive server stats");
  EXPECT_EQ(failing["stats_history"].size(), 1u) << "the last values stay, marked";
  collector.AddStats(Sample(t0 + 1s, 2, 0));
  EXPECT_FALSE(collector.Snapshot().contains("error")) << "answering again clears the mark";

  CollectorSet set;
  bool created = false;
  set.Upsert("N1", {{"id", "N1"}}, &created);
  // Remove tells whether the ID was there, so a second removal does no harm and says so.
  EXPECT_TRUE(set.Remove("N1"));
  EXPECT_FALSE(set.Remove("N1"));
  EXPECT_EQ(set.size(), 0u);
}

TEST(RaftReportTest, MetaLeaderRules) {
  auto reply = [](const std::string& name, const Json& meta) {
    Json data = {{"server_id", name}};
    // A null meta leaves the key out altogether, as in the reply of a server that has no meta
    // group.
    if (!meta.is_null()) data["meta_cluster"] = meta;
    return Json{{"server", {{"name", name}, {"cluster", "c"}}}, {"data", data}};
  };
  // The leader b stands apart from the replicas, with its own peer ID beside it, so its row has to
  // be built from those two fields.
  const Json meta = {{"leader", "b"},
                     {"peer", "PB"},
                     {"replicas",
                      {{{"name", "c"}, {"peer", "PC"}, {"current", true}, {"active", 2000000}, {"lag", 3}},
                       {{"name", "a"}, {"peer", "PA"}, {"offline", true}}}}};
  // The replies come in the order c, b, a, and the members come out by name: a offline, b as
  // leader, c with its lag and 2000000 ns shown as 2ms.
  auto members = RaftInfoFromJsz({reply("c", meta), reply("b", meta), reply("a", meta)});
  ASSERT_TRUE(members.ok()) << members.error().message();
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].connection_name, "a");
  EXPECT_FALSE((*members)[0].online);
  EXPECT_EQ((*members)[1].id, "PB");
  EXPECT_TRUE((*members)[1].leader);
  EXPECT_EQ(JetStreamRaftInfoToDTO((*members)[2])["active_str"], "2ms");
  EXPECT_EQ((*members)[2].lag, 3u);

  // Three ways to have no leader: no replies, a reply without a meta group, and a reply from a
  // that names b while b itself has not answered.
  for (const auto& replies : {std::vector<Json>{}, std::vector<Json>{reply("a", nullptr)},
                              std::vector<Json>{reply("a", {{"leader", "b"}})}}) {
    auto none = RaftInfoFromJsz(replies);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), kNoMetaLeader);
  }
}

TEST(ServerListTest, SearchOrderAndLimit) {
  std::vector<Server> servers;
  for (const char* name : {"zeta", "alpha", "beta-2", "beta-1"}) {
    Server server;
    server.info = {{"name", name}};
    servers.push_back(server);
  }
  auto names = [](const std::vector<Server>& list) {
    std::vector<std::string> out;
    for (const Server& s : list) out.push_back(s.info["name"]);
    return out;
  };
  EXPECT_EQ(names(SelectServers(servers, {})), (std::vector<std::string>{"alpha", "beta-1", "beta-2", "zeta"}));
  EXPECT_EQ(names(SelectServers(servers, {.search = "BETA"})), (std::vector<std::string>{"beta-1", "beta-2"}));
  // None of the four names contains "server", yet the fuzzy search keeps them all.
  EXPECT_EQ(SelectServers(servers, {.search = "server", .fuzzy_match = true}).size(), 4u);
  // The limit applies after sorting: the two kept are the first by name, not the first two handed
  // in.
  EXPECT_EQ(names(SelectServers(servers, {.limit = 2})), (std::vector<std::string>{"alpha", "beta-1"}));
}

}  // namespace
}  // namespace zorv::servers
