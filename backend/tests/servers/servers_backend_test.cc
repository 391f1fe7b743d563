// The server routes and the live statistics socket of the running backend,
// against a real 3-node cluster with a system account and a leaf node.
#include <gtest/gtest.h>

#include <nats/nats.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/ws_client.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Several tests open watches under this tab on the one shared backend, so each of them ends its
// watches before it finishes.
constexpr char kTabID[] = "6a1f1c7e-0d2b-4c3e-9f4a-1b2c3d4e5f60";

// The whole suite shares one cluster, one backend and one saved connection, since starting them
// for every test would be slow. What a test does to them stays for the next: a node restarted by
// one has a new server ID in the others, so IDs are asked for when needed and not kept.
class ServersBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto nats = NatsServer::StartClusterWithLeaf();
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    // Released into a raw static pointer that TearDownTestSuite deletes, so that the processes end
    // with the suite and not during the destruction of statics at exit.
    nats_ = std::move(*nats).release();
    auto backend = BackendProcess::Start();
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend).release();
    http_ = new HttpClient(backend_->port());
    // Comes last because CreateConnection posts through http_ to a running backend.
    connection_ = CreateConnection(nats_->url(0));
  }
  static void TearDownTestSuite() {
    // The reverse of the start order: the backend goes while its NATS servers still run. After a
    // set-up that stopped halfway some pointers are null, which delete accepts.
    delete http_;
    delete backend_;
    delete nats_;
  }

  // Saves a connection with a work side and a system side and returns its ID, or "" when the
  // request fails. The system side is what the server routes need; without it they answer with an
  // error.
  static std::string CreateConnection(const std::string& url) {
    Json body = {{"name", "cluster " + url},
                 {"work_connection", UserPasswordSide(url)},
                 {"sys_connection", UserPasswordSide(url, "sys", "sys-secret")}};
    auto r = http_->Request("POST", "/api/connections", body.dump());
    EXPECT_TRUE(r.ok() && r->status == 200);
    return r.ok() ? Json::parse(r->body).value("id", "") : "";
  }
  // The default argument is evaluated at each call, so it picks up the connection that
  // SetUpTestSuite created.
  static HttpResponse Call(std::string_view method, const std::string& path, const std::string& id = connection_) {
    auto r = http_->Request(method, "/api/connections/" + id + path);
    EXPECT_TRUE(r.ok()) << r.error().message();
    // A request without an answer has already failed the test here. The empty response lets the
    // caller go on to read status and body.
    return r.ok() ? *r : HttpResponse{};
  }
  // Any status but 200 fails the test and gives a null json, so the checks that follow have no
  // report to look at.
  static Json GetJson(const std::string& path) {
    HttpResponse r = Call("GET", path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.status == 200 ? Json::parse(r.body) : Json();
  }

  // Cluster node i's server ID (it is named zorv-test-<i>), from the node
  // itself: a list of the servers may miss a node that answers late on a
  // busy machine.
  static std::string ServerId(int node) {
    // A node takes a new ID each time it starts, so a value read before a Restart names a server
    // that is gone.
    auto varz = nats_->Monitor("/varz", node);
    EXPECT_TRUE(varz.ok()) << varz.error().message();
    return varz.ok() ? Json::parse(*varz).value("server_id", std::string()) : std::string();
  }

  static NatsServer* nats_;
  static BackendProcess* backend_;
  static HttpClient* http_;
  static std::string connection_;
};

NatsServer* ServersBackendTest::nats_ = nullptr;
BackendProcess* ServersBackendTest::backend_ = nullptr;
HttpClient* ServersBackendTest::http_ = nullptr;
std::string ServersBackendTest::connection_;

TEST_F(ServersBackendTest, ListHasTheClusterAndTheLeafNode) {
  Json list = GetJson("/servers?disableCache=true");
  ASSERT_TRUE(list.is_array());
  std::vector<std::string> names;
  for (const Json& server : list) names.push_back(server["info"]["name"]);
  // The list comes sorted by server name, which puts the leaf node last and node 0 first; list[0]
  // below relies on that.
  EXPECT_EQ(names, (std::vector<std::string>{"zorv-test-0", "zorv-test-1", "zorv-test-2", "zorv-test-leaf"}));
  for (const Json& server : list) {
    const std::string name = server["info"]["name"];
    EXPECT_TRUE(server["connz"].is_null()) << name;
    EXPECT_TRUE(server["leafz"].is_object()) << name;
    EXPECT_TRUE(server["stats"]["start_str"].is_string()) << name;
    // The leaf node is the one server here without JetStream, and for it the key is missing rather
    // than null.
    EXPECT_EQ(server["stats"].contains("jetstream"), name != "zorv-test-leaf") << name;
  }
  EXPECT_EQ(list[0]["leafz"]["leafnodes"], 3) << "the leaf node binds three accounts to node 0";

  // The search ignores case, so all four names match, and the limit then keeps two.
  Json limited = GetJson("/servers?limit=2&search=ZORV");
  EXPECT_EQ(limited.size(), 2u);
  // A limit that is no number, zero or negative counts as no limit: all four servers come back,
  // not an error and not an empty list.
  for (const char* limit : {"abc", "0", "-5"}) {
    EXPECT_EQ(GetJson(std::string("/servers?limit=") + limit).size(), 4u) << limit;
  }
}

TEST_F(ServersBackendTest, ReportsOfOneServer) {
  const std::string hub = ServerId(0);
  ASSERT_FALSE(hub.empty());
  Json varz = GetJson("/servers/" + hub + "/varz");
  EXPECT_EQ(varz["server_id"], hub);
  // The server reports this in nanoseconds; the route gives it as text, through the same rules as
  // the duration texts.
  EXPECT_EQ(varz["ping_interval"], "2m0s");
  EXPECT_TRUE(varz["rtt"].is_string() && !varz["rtt"].get<std::string>().empty());
  EXPECT_EQ(varz["cluster"]["name"], "zorv-test");
  EXPECT_TRUE(varz["gateway"].is_object());
  EXPECT_TRUE(varz["jetstream"]["meta"].is_object());

  Json leafz = GetJson("/servers/" + hub + "/leafz");
  ASSERT_EQ(leafz["leafs"].size(), 3u);
  std::vector<std::string> accounts;
  for (const Json& leaf : leafz["leafs"]) {
    accounts.push_back(leaf["account"]);
  }
  // Compared as a set, because the order of the three connections of one leaf node is not fixed.
  // The size check above already rules out a duplicate.
  EXPECT_EQ(std::set<std::string>(accounts.begin(), accounts.end()), (std::set<std::string>{"APP", "NOJS", "SYS"}));

  Json accountz = GetJson("/servers/" + hub + "/accountz");
  EXPECT_EQ(accountz["system_account"], "SYS");
  std::vector<std::string> listed = accountz["accounts"];
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_NE(std::find(listed.begin(), listed.end(), "APP"), listed.end());

  Json gatewayz = GetJson("/servers/" + hub + "/gatewayz");
  EXPECT_EQ(gatewayz["server_id"], hub);
  EXPECT_FALSE(gatewayz.contains("name")) << "a cluster without gateways";

  // No server listens on the subject for this ID, so the request finds no responder. The answer is
  // the hint about system privileges, since that is also what a user without them would see.
  HttpResponse unknown = Call("GET", "/servers/NOSUCHSERVER/varz");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_NE(unknown.body.find("ensure that the account user has system privileges"), std::string::npos);
}

TEST_F(ServersBackendTest, RaftReportNamesTheMetaLeader) {
  Json members = GetJson("/jetstream-raft-info");
  ASSERT_EQ(members.size(), 3u);
  int leaders = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    // The rows are sorted by name, so row i is node i. The leaf node takes no part in the meta
    // group and has no row.
    EXPECT_EQ(members[i]["connection_name"], "zorv-test-" + std::to_string(i));
    EXPECT_FALSE(members[i]["id"].get<std::string>().empty());
    // The election decides which node leads and can differ from run to run, so the test counts
    // leaders instead of naming one.
    leaders += members[i]["leader"].get<bool>() ? 1 : 0;
  }
  EXPECT_EQ(leaders, 1);

  // A single server without clustering has no meta leader.
  NatsServerOptions single;
  auto lone = NatsServer::Start(single);
  ASSERT_TRUE(lone.ok()) << lone.error().message();
  const std::string id = CreateConnection((*lone)->url());
  // Asked through the connection to the lone server, not the suite's own, which would find the
  // cluster's leader.
  HttpResponse none = Call("GET", "/jetstream-raft-info", id);
  EXPECT_EQ(none.status, 500);
  EXPECT_EQ(Json::parse(none.body)["error"], "Unable to locate a cluster meta leader.");
}

// 2.9 has no reload request: a responder on the real server's subject plays
// the server.
TEST_F(ServersBackendTest, ReloadExaminesTheReplyOfTestResponder) {
  natsConnection* nc = nullptr;
  natsOptions* opts = nullptr;
  ASSERT_EQ(natsOptions_Create(&opts), NATS_OK);
  // On the backend's own node: a flush then orders the responder's
  // subscribe and unsubscribe before the backend's request, which interest
  // travelling between nodes of the cluster would not.
  natsOptions_SetURL(opts, nats_->url(0).c_str());
  // The $SYS request subjects live in the system account; a responder logged in to another account
  // would never see the request.
  natsOptions_SetUserInfo(opts, "sys", "sys-secret");
  ASSERT_EQ(natsConnection_Connect(&nc, opts), NATS_OK);
  // The connection works on its own copy of the options, so these can go as soon as it stands.
  natsOptions_Destroy(opts);

  // The C callback takes a plain function pointer, which a lambda that captures something cannot
  // become. A static local can be read without a capture.
  static std::string reply;
  struct Case {
    std::string name;
    std::string reply;  // "" for a responder that never answers
    int status;
    std::string error;
  } cases[] = {
      {"accepted", R"({"server":{"name":"x"},"data":{}})", 200, ""},
      {"refused", R"({"server":{"name":"x"},"error":{"code":500,"description":"config file broken"}})", 500,
       "server refused to reload its configuration: config file broken"},
      {"silent", "", 500, "server did not answer the reload request in time"},
  };
  // A reply without an error gives 200, an error in the reply is passed on behind a prefix, and
  // silence ends in the time-out text. The reply is set before its subscription exists, so the
  // callback never sees that of the previous case.
  for (const auto& c : cases) {
    reply = c.reply;
    natsSubscription* sub = nullptr;
    // No real server has the ID FAKEID, so this responder alone answers.
    ASSERT_EQ(natsConnection_Subscribe(
                  &sub, nc, "$SYS.REQ.SERVER.FAKEID.RELOAD",
                  [](natsConnection* conn, natsSubscription*, natsMsg* msg, void*) {
                    // In the silent case the subscription is still there, so the server does not
                    // report missing responders and the backend has to wait out its own time
                    // limit.
                    if (!reply.empty()) natsConnection_PublishString(conn, natsMsg_GetReply(msg), reply.c_str());
                    natsMsg_Destroy(msg);
                  },
                  nullptr),
              NATS_OK);
    // Returns once the server has handled the subscribe. Without it the HTTP request could
    // overtake the subscription and find no responder.
    natsConnection_Flush(nc);
    HttpResponse r = Call("PUT", "/servers/FAKEID/reload");
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (c.status == 200) {
      EXPECT_EQ(r.body, "\"ok\"\n");
    } else {
      EXPECT_EQ(Json::parse(r.body)["error"], c.error) << c.name;
    }
    natsSubscription_Unsubscribe(sub);
    natsSubscription_Destroy(sub);
  }
  // Makes sure the last unsubscribe has reached the server; otherwise the next request could still
  // be delivered and run into the time-out instead.
  natsConnection_Flush(nc);
  // No responder: the no-responders text as it is, without a prefix.
  HttpResponse absent = Call("PUT", "/servers/FAKEID/reload");
  EXPECT_EQ(absent.status, 500);
  EXPECT_EQ(Json::parse(absent.body)["error"],
            "Server request failed, ensure that the account user has system privileges and appropriate permissions.");

  // No system side: the connection manager's error as it is.
  Json body = {{"name", "work only"}, {"work_connection", UserPasswordSide(nats_->url(1))}};
  // Posted directly because CreateConnection always adds a system side.
  auto created = http_->Request("POST", "/api/connections", body.dump());
  ASSERT_TRUE(created.ok() && created->status == 200);
  HttpResponse no_sys = Call("PUT", "/servers/FAKEID/reload", Json::parse(created->body)["id"]);
  EXPECT_EQ(no_sys.status, 500);
  EXPECT_EQ(Json::parse(no_sys.body)["error"], "no sys connection configured");
  natsConnection_Destroy(nc);
}

// The requests' option bodies, as a capture subscriber on the real server
// sees them; its replies exercise the sorting of the report routes.
TEST_F(ServersBackendTest, OptionBodiesSeenByCaptureSubscriber) {
  natsConnection* nc = nullptr;
  natsOptions* opts = nullptr;
  ASSERT_EQ(natsOptions_Create(&opts), NATS_OK);
  natsOptions_SetURL(opts, nats_->url(2).c_str());
  natsOptions_SetUserInfo(opts, "sys", "sys-secret");
  ASSERT_EQ(natsConnection_Connect(&nc, opts), NATS_OK);
  natsOptions_Destroy(opts);

  // One per subscription, handed to the callback as its closure: reply is what to send back, body
  // what the backend asked with. They are locals of the test, so the subscriptions are destroyed
  // before they go.
  struct Capture {
    std::string reply;
    std::string body;
  };
  auto on_request = [](natsConnection* conn, natsSubscription*, natsMsg* msg, void* closure) {
    auto* capture = static_cast<Capture*>(closure);
    // Stored before the reply goes out. By the time the HTTP answer is back the body has been
    // written, and the test can read it without a lock. The length is passed along because the
    // data need not end in a null byte.
    capture->body.assign(natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
    natsConnection_PublishString(conn, natsMsg_GetReply(msg), capture->reply.c_str());
    natsMsg_Destroy(msg);
  };
  // The leafs are given as b, a, so that an unsorted answer would show.
  Capture leafz{R"({"data":{"server_id":"FAKEID","leafnodes":2,"leafs":[{"name":"b"},{"name":"a"}]}})", ""};
  // The names come as z, none, m. Sorted, the gateway without a connection goes first as the empty
  // name, then m and z.
  Capture gatewayz{R"({"data":{"server_id":"FAKEID","inbound_gateways":{"east":[
      {"configured":true,"connection":{"name":"z"}},{"configured":false},{"connection":{"name":"m"}}]}}})", ""};
  natsSubscription* leafz_sub = nullptr;
  natsSubscription* gatewayz_sub = nullptr;
  ASSERT_EQ(natsConnection_Subscribe(&leafz_sub, nc, "$SYS.REQ.SERVER.FAKEID.LEAFZ", on_request, &leafz), NATS_OK);
  ASSERT_EQ(natsConnection_Subscribe(&gatewayz_sub, nc, "$SYS.REQ.SERVER.FAKEID.GATEWAYZ", on_request, &gatewayz),
            NATS_OK);
  natsConnection_Flush(nc);

  Json leafs = GetJson("/servers/FAKEID/leafz");
  // The body is indented JSON with every option spelled out, also the empty account. The
  // comparison is of the exact text, so a change in key order or spacing fails it.
  EXPECT_EQ(leafz.body, "{\n  \"subscriptions\": true,\n  \"account\": \"\"\n}");
  EXPECT_EQ(leafs["leafs"][0]["name"], "a");
  EXPECT_EQ(leafs["leafs"][1]["name"], "b");

  Json gateways = GetJson("/servers/FAKEID/gatewayz");
  // All options go out at their empty or false values.
  EXPECT_EQ(gatewayz.body,
            "{\n  \"name\": \"\",\n  \"accounts\": false,\n  \"account_name\": \"\",\n"
            "  \"subscriptions\": false,\n  \"subscriptions_detail\": false\n}");
  const Json& east = gateways["inbound_gateways"]["east"];
  ASSERT_EQ(east.size(), 3u);
  EXPECT_FALSE(east[0].contains("connection")) << "no connection counts as the empty name";
  EXPECT_EQ(east[1]["connection"]["name"], "m");
  EXPECT_EQ(east[2]["connection"]["name"], "z");
  // The captured reply has no outbound part; it comes out as null, while the inbound part keeps
  // its map.
  EXPECT_TRUE(gateways["outbound_gateways"].is_null());

  // Subscriptions go before the connection they belong to and before the Capture objects their
  // callback writes to.
  natsSubscription_Destroy(leafz_sub);
  natsSubscription_Destroy(gatewayz_sub);
  natsConnection_Destroy(nc);
}

// Reads frames until done(message) says so for some message; false on
// close or time-out.
bool ReadMessages(WsClient& ws, const std::function<bool(const Json&)>& done,
                  std::chrono::seconds limit = 30s) {
  // The limit is checked between reads of up to 5 s, so a silent socket can hold the caller a
  // little under 5 s past it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    WsEvent event = ws.Read(5s);
    // A quiet stretch does not end the wait; only the overall deadline does.
    if (event.kind == WsEvent::Kind::kTimeout) continue;
    if (event.kind != WsEvent::Kind::kText) return false;
    // Each frame carries an array of messages. Once done is satisfied the rest of that frame is
    // dropped, so a second call starts with the next frame; whatever has to be seen together must
    // be gathered in one call.
    for (const Json& message : Json::parse(event.data)) {
      if (done(message)) return true;
    }
  }
  return false;
}

// Meant for every update, since a restarted server counts from zero again and a plain difference
// to its last sample would fall below zero.
void ExpectRatesNotNegative(const Json& metrics, const std::string& where) {
  for (const char* key : {"messages_in_per_second", "messages_out_per_second", "bytes_in_per_second",
                          "bytes_out_per_second", "connections_per_second"}) {
    EXPECT_GE(metrics[key].get<double>(), 0) << key << " of " << where;
  }
}

TEST_F(ServersBackendTest, LiveStatisticsWatchOutlivesItsSocketAndEndsWithItsTab) {
  const std::string base = "/api/connections/" + connection_ + "/servers/stats/watch";
  auto first = WsClient::Connect(backend_->port(), base + "?tabId=" + kTabID);
  ASSERT_TRUE(first.client) << first.error;
  // The first frame is always the connection message. Its activity_id names the watch and is
  // needed later to rejoin or stop it.
  WsEvent hello = first.client->Read(10s);
  ASSERT_EQ(hello.kind, WsEvent::Kind::kText);
  Json connected = Json::parse(hello.data);
  ASSERT_EQ(connected[0]["type"], "connection");
  const std::string activity = connected[0]["data"]["activity_id"];
  EXPECT_EQ(connected[0]["data"]["status"], "connected");

  // Updates for all four servers; then one server restarts (its counters
  // start again from zero) and the watch goes on.
  std::set<std::string> updated;
  ASSERT_TRUE(ReadMessages(*first.client, [&](const Json& m) {
    if (m["type"] == "update") {
      updated.insert(m["server_id"].get<std::string>());
      ExpectRatesNotNegative(m["data"]["metrics"], m["server_id"]);
    }
    // The set counts distinct IDs, so four updates from one server do not pass for updates from
    // all four.
    return updated.size() == 4;
  }));
  ASSERT_TRUE(nats_->Restart(1).ok());
  // Read after the Restart: the node's earlier ID will not send updates again.
  const std::string restarted = ServerId(1);
  ASSERT_TRUE(ReadMessages(*first.client, [&](const Json& m) {
    if (m["type"] == "update") ExpectRatesNotNegative(m["data"]["metrics"], m["server_id"]);
    return m["type"] == "update" && m["server_id"] == restarted;
  })) << "the restarted server joins the watch";
  first.client->Close();
  // Waiting for the close to finish makes sure that the next socket joins a watch which no longer
  // has its first one.
  first.client->WaitClosed();

  // The watch outlived the socket: a new socket of the tab joins it and gets
  // the history collected so far, then the restarted server's updates.
  auto second = WsClient::Connect(backend_->port(), base + "?tabId=" + kTabID + "&activityId=" + activity);
  ASSERT_TRUE(second.client) << second.error;
  Json rejoined = Json::parse(second.client->Read(10s).data);
  EXPECT_EQ(rejoined[0]["data"]["activity_id"], activity);
  const std::string restarted_now = ServerId(1);
  bool history = false, fresh = false;
  ASSERT_TRUE(ReadMessages(*second.client, [&](const Json& m) {
    // The flags hold across frames, because snapshots and updates of several servers arrive mixed.
    // A snapshot counts from two samples on, so a single fresh reading does not pass as history.
    if (m["type"] == "snapshot" && m["data"]["stats_history"].size() >= 2) history = true;
    if (m["type"] == "update") ExpectRatesNotNegative(m["data"]["metrics"], m["server_id"]);
    if (m["type"] == "update" && m["server_id"] == restarted_now) fresh = true;
    return history && fresh;
  }));

  // The tab closes: the watch ends and its socket closes with 1011.
  HttpResponse aborted = Call("PUT", std::string("/activities/abort-for-tab/") + kTabID);
  EXPECT_EQ(aborted.status, 200) << aborted.body;
  WsEvent closed = second.client->WaitClosed(10s);
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1011);

  // The upgrade succeeds even though the watch is gone. The refusal comes as an error message and
  // then close code 4404, from the 4000 range that the WebSocket standard leaves to applications.
  auto gone = WsClient::Connect(backend_->port(), base + "?activityId=" + activity);
  ASSERT_TRUE(gone.client);
  Json not_found = Json::parse(gone.client->Read(10s).data);
  EXPECT_EQ(not_found, Json::parse(R"([{"type":"error","server_id":"","data":"activity_not_found"}])"));
  WsEvent refused = gone.client->WaitClosed(10s);
  EXPECT_EQ(refused.close_code, 4404);
  EXPECT_EQ(refused.close_reason, "activity_not_found");
}

// A node is killed: the watch says so for its ID every second, and a
// snapshot for a socket that joins then carries the failure. Started again,
// it has a new ID under its old name: the watch picks that ID up and drops
// the old one, so a socket that joins later gets one row per server.
TEST_F(ServersBackendTest, LiveStatisticsMarkADeadServerAndFollowItsRestart) {
  const std::string base = "/api/connections/" + connection_ + "/servers/stats/watch";
  // A tab of its own, so that ending another test's tab cannot touch this watch.
  const std::string tab = "1c7d2e3f-4a5b-4c6d-8e9f-0a1b2c3d4e5f";
  auto first = WsClient::Connect(backend_->port(), base + "?tabId=" + tab);
  ASSERT_TRUE(first.client) << first.error;
  const std::string activity = Json::parse(first.client->Read(10s).data)[0]["data"]["activity_id"];
  std::set<std::string> updated;
  // Each server has delivered at least one sample by now, so the one killed next has a history to
  // keep.
  ASSERT_TRUE(ReadMessages(*first.client, [&](const Json& m) {
    if (m["type"] == "update") updated.insert(m["server_id"].get<std::string>());
    return updated.size() == 4;
  }));

  // Has to be read before the kill, since a dead node cannot tell its ID.
  const std::string killed = ServerId(2);
  nats_->Kill(2);
  ASSERT_TRUE(ReadMessages(*first.client, [&](const Json& m) {
    return m["type"] == "error" && m["server_id"] == killed;
  })) << "the dead server is reported";
  first.client->Close();
  first.client->WaitClosed();

  // A socket that joins now sees the dead server marked in its snapshot.
  auto joined = WsClient::Connect(backend_->port(), base + "?tabId=" + tab + "&activityId=" + activity);
  ASSERT_TRUE(joined.client) << joined.error;
  ASSERT_EQ(Json::parse(joined.client->Read(10s).data)[0]["type"], "connection");
  Json dead_snapshot;
  // dead_snapshot is null until the killed server's snapshot has come; snapshots of the other
  // servers pass by.
  ASSERT_TRUE(ReadMessages(*joined.client, [&](const Json& m) {
    if (m["type"] == "snapshot" && m["server_id"] == killed) dead_snapshot = m["data"];
    return dead_snapshot.is_object();
  }));
  EXPECT_TRUE(dead_snapshot["error"].is_string()) << dead_snapshot.dump();
  // The samples from before the kill stay next to the error, so the last known values can still be
  // shown.
  EXPECT_FALSE(dead_snapshot["stats_history"].empty());

  ASSERT_TRUE(nats_->Restart(2).ok());
  const std::string restarted = ServerId(2);
  // The rest of the test tells the old row from the new one by ID alone, which would mean nothing
  // if the ID were kept.
  ASSERT_NE(restarted, killed);
  bool removed = false, snapshot = false;
  ASSERT_TRUE(ReadMessages(*joined.client, [&](const Json& m) {
    if (m["type"] == "removed" && m["server_id"] == killed) {
      EXPECT_EQ(m["data"]["replaced_by"], restarted);
      removed = true;
    }
    if (m["type"] == "snapshot" && m["server_id"] == restarted) {
      EXPECT_EQ(m["data"]["server_info"]["name"], "zorv-test-2");
      snapshot = true;
    }
    // The removed and the snapshot message may come in either order, but both must be there before
    // an update of the new ID ends the wait. So an update alone, without its snapshot, is not
    // enough.
    return removed && snapshot && m["type"] == "update" && m["server_id"] == restarted;
  })) << "the restarted server replaces its old ID";
  joined.client->Close();
  joined.client->WaitClosed();

  // Leaving and coming back: one snapshot per server, none of the old ID.
  auto back = WsClient::Connect(backend_->port(), base + "?tabId=" + tab + "&activityId=" + activity);
  ASSERT_TRUE(back.client) << back.error;
  ASSERT_EQ(Json::parse(back.client->Read(10s).data)[0]["type"], "connection");
  std::map<std::string, std::set<std::string>> ids_by_name;
  std::set<std::string> fresh;
  // Collects the snapshot IDs under each server name until all four servers have sent an update.
  // Had the old ID survived, zorv-test-2 would hold two IDs here.
  ASSERT_TRUE(ReadMessages(*back.client, [&](const Json& m) {
    if (m["type"] == "snapshot") ids_by_name[m["data"]["server_info"]["name"]].insert(m["server_id"].get<std::string>());
    if (m["type"] == "update") fresh.insert(m["server_id"].get<std::string>());
    return fresh.size() == 4;
  }));
  EXPECT_EQ(ids_by_name.size(), 4u);
  for (const auto& [name, ids] : ids_by_name) EXPECT_EQ(ids.size(), 1u) << name;
  EXPECT_EQ(ids_by_name["zorv-test-2"], std::set<std::string>{restarted});
  // The sockets closing does not end the watch, so it is stopped here; otherwise it would go on in
  // the shared backend during the tests that follow.
  EXPECT_EQ(Call("PUT", "/servers/stats/watch/" + activity + "/stop").status, 204);
}

TEST_F(ServersBackendTest, StopRouteEndsTheWatchOnce) {
  const std::string base = "/api/connections/" + connection_ + "/servers/stats/watch";
  auto ws = WsClient::Connect(backend_->port(), base + "?tabId=" + kTabID);
  ASSERT_TRUE(ws.client) << ws.error << backend_->Stderr();
  const std::string activity = Json::parse(ws.client->Read(10s).data)[0]["data"]["activity_id"];
  // Waits for an update, so that the stop meets a watch that is already collecting and not one
  // still starting.
  ASSERT_TRUE(ReadMessages(*ws.client, [](const Json& m) { return m["type"] == "update"; }));

  EXPECT_EQ(Call("PUT", "/servers/stats/watch/" + activity + "/stop").status, 204);
  // The socket's close confirms that the watch has ended before the second stop is sent.
  EXPECT_EQ(ws.client->WaitClosed(10s).close_code, 1011);
  // Stopping is not repeatable: the first call removes the activity, and a second one gets an
  // error rather than another 204.
  HttpResponse again = Call("PUT", "/servers/stats/watch/" + activity + "/stop");
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(Json::parse(again.body)["error"], "activity not found");
}

// Sockets of several tabs join and end watches at the same time; every
// socket ends with its watch and the backend keeps serving.
TEST_F(ServersBackendTest, WatchesOfSeveralTabsStartAndStopAtOnce) {
  const std::string base = "/api/connections/" + connection_ + "/servers/stats/watch";
  const std::string other_tab = "0b9d6c4a-7e21-4f0e-8a3d-5c6b7a8e9f01";
  auto started = WsClient::Connect(backend_->port(), base + "?tabId=" + kTabID);
  ASSERT_TRUE(started.client) << started.error;
  // The shared watch must exist before the threads start, because the even ones join it by this
  // ID.
  const std::string shared = Json::parse(started.client->Read(10s).data)[0]["data"]["activity_id"];

  constexpr int kJoining = 3;
  // Sized up front: each thread writes only to its own slot, and the vector never grows while they
  // run, so no lock is needed.
  std::vector<std::unique_ptr<WsClient>> sockets(kJoining * 2);
  // char and not bool, since vector<bool> packs several flags into one byte and threads setting
  // neighbouring flags would race.
  std::vector<char> updated(sockets.size(), 0);
  std::vector<std::thread> openers;
  for (size_t i = 0; i < sockets.size(); ++i) {
    // Even ones join the shared watch, odd ones start watches of another tab.
    const std::string target = i % 2 == 0 ? base + "?tabId=" + kTabID + "&activityId=" + shared
                                          : base + "?tabId=" + other_tab;
    // i and target are copied because they change or end with the loop turn, while the thread runs
    // on.
    openers.emplace_back([&, i, target] {
      auto opened = WsClient::Connect(backend_->port(), target);
      // A failed connect leaves its slot null, which the test reports after the join.
      if (!opened.client) return;
      sockets[i] = std::move(opened.client);
      updated[i] = ReadMessages(*sockets[i], [](const Json& m) { return m["type"] == "update"; });
    });
  }
  // Joined before the checks: an ASSERT that returned with a thread still joinable would end the
  // whole process.
  for (auto& opener : openers) opener.join();
  for (size_t i = 0; i < sockets.size(); ++i) {
    ASSERT_TRUE(sockets[i]) << i;
    EXPECT_TRUE(updated[i]) << i;
  }

  // The two ways to end a watch run against each other: one stops the shared watch by its ID, the
  // other ends all three watches of the second tab with one request.
  std::thread stop_shared([&] { EXPECT_EQ(Call("PUT", "/servers/stats/watch/" + shared + "/stop").status, 204); });
  std::thread close_tab([&] { EXPECT_EQ(Call("PUT", "/activities/abort-for-tab/" + other_tab).status, 200); });
  stop_shared.join();
  close_tab.join();
  EXPECT_EQ(started.client->WaitClosed(10s).close_code, 1011);
  // Slots 0, 2 and 4 close through the stop, 1, 3 and 5 through their tab, all with the same code.
  for (auto& socket : sockets) EXPECT_EQ(socket->WaitClosed(10s).close_code, 1011);
  // An ordinary request still lists all four servers after the burst of endings.
  EXPECT_EQ(GetJson("/servers").size(), 4u);
}

}  // namespace
}  // namespace zorv::testsupport
