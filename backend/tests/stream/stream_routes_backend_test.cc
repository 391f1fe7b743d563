// The stream routes of the running backend against a real nats-server.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connection/jsm.h"
#include "httputil/respond.h"
#include "natsutil/connection.h"
#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// One backend process serves the whole suite, while each test gets a new nats-server and a new
// connection to it. Stream goes through the backend's routes; Direct, ServerConfig and
// ServerStreams ask the server itself through jsm_. Holding one against the other shows whether a
// route really did what it answered.
class StreamRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BackendOptions options;
    // Keeps the backend's configuration in the suite's temporary directory, away from that of the
    // user who runs the tests.
    options.env = {{"XDG_CONFIG_HOME", xdg_->path()}};
    auto backend = BackendProcess::Start(std::move(options));
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    // Ownership passes to the static raw pointer. TearDownTestSuite deletes it, so the process
    // ends with the suite, while the directory in xdg_ still exists.
    backend_ = std::move(*backend).release();
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  // A test that needs other server options calls UseServer again in its body.
  void SetUp() override { UseServer({}); }

  // A fresh server and a connection of the backend to it.
  void UseServer(NatsServerOptions options) {
    auto nats = NatsServer::Start(std::move(options));
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    // On a second call this ends the earlier server. base_ and jsm_ belong to that one until they
    // are replaced below.
    nats_ = std::move(*nats);
    Json side = UserPasswordSide(nats_->urls());
    HttpResponse created = Call("POST", "/api/connections", Json{{"name", "t"}, {"work_connection", side}}.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    base_ = "/api/connections/" + Json::parse(created.body)["id"].get<std::string>();
    natsutil::ConnectOptions direct;
    direct.url = nats_->urls();
    direct.has_user_password = true;
    direct.user = "app";
    direct.password = "app-secret";
    auto conn = natsutil::Connection::Connect(direct);
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    jsm_ = std::make_unique<connection::JetStreamManager>(*conn, connection::JetStreamManagerOptions{});
  }

  // Takes the full path and sends the body as it stands, so it can carry text that is not JSON. A
  // transport failure is recorded and yields a default response.
  HttpResponse Call(std::string_view method, const std::string& target, const std::string& body = "") {
    HttpClient http(backend_->port());
    auto response = http.Request(method, target, body);
    EXPECT_TRUE(response.ok()) << response.error().message();
    return response.ok() ? *response : HttpResponse{};
  }
  // Adds the path of the current connection. A null body means none is sent.
  HttpResponse Stream(std::string_view method, const std::string& path, const Json& body = nullptr) {
    return Call(method, base_ + path, body.is_null() ? "" : body.dump());
  }

  // Creates a stream directly on the server.
  void Direct(const Json& config) {
    auto reply = jsm_->Request("STREAM.CREATE." + config["name"].get<std::string>(), config);
    ASSERT_TRUE(reply.ok()) << reply.error().message();
  }
  // The server's configuration of the stream, or null when it has none.
  Json ServerConfig(const std::string& name) {
    auto reply = jsm_->Request("STREAM.INFO." + name);
    // Any failed request reads as null, which is how a test sees that a stream is gone.
    return reply.ok() ? (*reply)["config"] : Json();
  }
  std::vector<std::string> ServerStreams() {
    auto reply = jsm_->Request("STREAM.NAMES", Json::object());
    std::vector<std::string> names;
    // When the answer holds no array here, the list stays empty.
    if (reply.ok() && (*reply)["streams"].is_array()) names = (*reply)["streams"].get<std::vector<std::string>>();
    // Sorted, so tests can compare with a fixed list whatever order the server used.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Keeps the order of the page, so callers can check sorting as well as content.
  static std::vector<std::string> ItemNames(const HttpResponse& r) {
    std::vector<std::string> names;
    Json page = Json::parse(r.body);
    for (const Json& item : page["items"]) names.push_back(item["config"]["name"]);
    return names;
  }

  static std::unique_ptr<TempDir> xdg_;
  static BackendProcess* backend_;
  std::unique_ptr<NatsServer> nats_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::string base_;
};

// Made before SetUpTestSuite runs, which reads its path for the backend's environment.
std::unique_ptr<TempDir> StreamRoutesTest::xdg_ = std::make_unique<TempDir>();
BackendProcess* StreamRoutesTest::backend_ = nullptr;

// The seven streams are created in reverse name order. Two carry the prefixes of key-value and
// object stores, so totals of five show that these are hidden, and a page starting with "a" and
// "b" shows that the list is sorted.
TEST_F(StreamRoutesTest, ListModesPagingCacheAndInternalStreamsHidden) {
  for (const char* name : {"e", "d", "c", "b", "a", "KV_bucket", "OBJ_store"}) {
    Direct({{"name", name}, {"subjects", {std::string(name) + ".>"}}, {"storage", "memory"}});
  }
  // `items` is the size of the page and `total` the number of matches before the limit, so limit=2
  // gives 2 and 5. A limit that is zero, negative or not a number returns the whole list. The
  // search "stream" matches the five names only in fuzzy mode, since none contains it, and
  // "%20c%20" finds one stream because the spaces around it are trimmed.
  struct Case {
    std::string query;
    size_t items;
    int total;
  } cases[] = {
      {"?limit=2", 2, 5},      {"?limit=2&fuzzyMatch=true", 2, 5},       {"?search=stream&fuzzyMatch=true", 5, 5},
      {"?search=stream", 0, 0}, {"?search=%20c%20", 1, 1},               {"?limit=abc", 5, 5},
      {"?limit=0", 5, 5},      {"?limit=-5", 5, 5},                      {"", 5, 5},
  };
  for (const Case& c : cases) {
    HttpResponse r = Stream("GET", "/streams" + c.query);
    ASSERT_EQ(r.status, 200) << c.query << r.body;
    Json page = Json::parse(r.body);
    EXPECT_EQ(page["items"].size(), c.items) << c.query;
    EXPECT_EQ(page["total"], c.total) << c.query;
    // Stays false in these cases, even where the page already holds every match.
    EXPECT_EQ(page["last_page"], false);
  }
  EXPECT_EQ(ItemNames(Stream("GET", "/streams?limit=2")), (std::vector<std::string>{"a", "b"}));
  // The page is written as the JSON encoder writes every success body.
  HttpResponse all = Stream("GET", "/streams");
  EXPECT_EQ(all.Header("Content-Type"), "application/json");
  // Parsing into ordered JSON keeps the key order, so encoding it again must give the same bytes.
  // This checks spacing, escapes and the final newline together.
  EXPECT_EQ(all.body, httputil::ToJsonText(nlohmann::ordered_json::parse(all.body), false) + "\n");
  // No match gives an empty array rather than null.
  EXPECT_EQ(Json::parse(Stream("GET", "/streams?search=zzz").body)["items"], Json::array());

  // The list is cached until the cache is bypassed with the exact text "true".
  Direct({{"name", "f"}, {"subjects", {"f.>"}}, {"storage", "memory"}});
  EXPECT_EQ(Json::parse(Stream("GET", "/streams").body)["total"], 5);
  EXPECT_EQ(Json::parse(Stream("GET", "/streams?disableCache=TRUE").body)["total"], 5);
  EXPECT_EQ(Json::parse(Stream("GET", "/streams?disableCache=true").body)["total"], 6);

  HttpResponse names = Stream("GET", "/stream_names?limit=3");
  ASSERT_EQ(names.status, 200) << names.body;
  // The limit cuts `items` to three, while `total` still counts the six visible streams.
  EXPECT_EQ(Json::parse(names.body), (Json{{"items", {"a", "b", "c"}}, {"total", 6}, {"last_page", false}}));

  HttpResponse stats = Stream("GET", "/stream_stats");
  ASSERT_EQ(stats.status, 200) << stats.body;
  Json s = Json::parse(stats.body);
  EXPECT_EQ(s["count"], 6);
  EXPECT_EQ(s["storage_stats"], (Json{{"memory", 6}, {"file", 0}}));
  // The ranking stops at five entries although six streams are counted.
  EXPECT_EQ(s["biggest_by_bytes"].size(), 5u);
  // Internal streams must stay out of the rankings as well as the counts.
  for (const Json& entry : s["biggest_by_msgs"]) EXPECT_NE(entry["stream_name"], "KV_bucket");
}

TEST_F(StreamRoutesTest, ListOfManyPages) {
  // The server answers 256 streams a page.
  constexpr int kCount = 600;
  // 600 streams fill two pages of 256 and a third of 88. The numbers run from 1000 to 1599, so
  // they have equal length and name order is number order: index i must hold 1000 + i.
  for (int i = 0; i < kCount; ++i) {
    std::string name = "p" + std::to_string(1000 + i);
    Direct({{"name", name}, {"subjects", {name}}, {"storage", "memory"}});
  }
  // limit=0 asks for the whole list, which makes the backend join the server's pages.
  HttpResponse r = Stream("GET", "/streams?limit=0");
  ASSERT_EQ(r.status, 200);
  std::vector<std::string> names = ItemNames(r);
  ASSERT_EQ(names.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(names[i], "p" + std::to_string(1000 + i));
  // The names route has to go through the pages too, or its total would stop at 256.
  EXPECT_EQ(Json::parse(Stream("GET", "/stream_names?limit=0").body)["total"], kCount);
  // Plain mode keeps the first matches of the listing: the first page's.
  EXPECT_EQ(ItemNames(Stream("GET", "/streams?limit=3")), (std::vector<std::string>{"p1000", "p1001", "p1002"}));
}

// A list fetched again shows every change made since, on every page, and the
// cached list that follows is written exactly as the fetched one was.
TEST_F(StreamRoutesTest, AListFetchedAgainShowsTheChangesOnEveryPage) {
  constexpr int kCount = 600;  // three pages of the server's
  for (int i = 0; i < kCount; ++i) {
    std::string name = "p" + std::to_string(1000 + i);
    Direct({{"name", name}, {"subjects", {name}}, {"storage", "memory"}});
  }
  // Searches the page for the stream's entry and gives null when it is not there.
  auto item = [](const HttpResponse& r, const std::string& name) {
    const Json page = Json::parse(r.body);
    for (const Json& item : page["items"]) {
      if (item["config"]["name"] == name) return item;
    }
    return Json();
  };
  // Bypasses the cache, so the list is read from the server before the changes are made.
  HttpResponse before = Stream("GET", "/streams?limit=0&disableCache=true");
  ASSERT_EQ(before.status, 200);
  EXPECT_EQ(item(before, "p1300")["config"].value("description", ""), "");

  // A stream update carries the whole configuration, so the current one is read first and only the
  // description is altered.
  Json changed = ServerConfig("p1300");
  changed["description"] = "changed";
  ASSERT_TRUE(jsm_->Request("STREAM.UPDATE.p1300", changed).ok());
  // The three changes fall on three pages. p1300 has index 300, on the second page (256 to 511),
  // and p1550 has index 550, on the third. p0999, added next, sorts before p1000 on the first and
  // moves the names after it by one place.
  ASSERT_TRUE(jsm_->Request("STREAM.DELETE.p1550").ok());
  Direct({{"name", "p0999"}, {"subjects", {"p0999"}}, {"storage", "memory"}});

  HttpResponse after = Stream("GET", "/streams?limit=0&disableCache=true");
  ASSERT_EQ(after.status, 200);
  std::vector<std::string> names = ItemNames(after);
  // One stream deleted and one added leave the count at 600, so the size alone would not show a
  // stale list; the checks below look at the names and the description.
  ASSERT_EQ(names.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(names.front(), "p0999");
  EXPECT_EQ(std::count(names.begin(), names.end(), "p1550"), 0);
  EXPECT_EQ(item(after, "p1300")["config"]["description"], "changed");
  EXPECT_EQ(after.body, httputil::ToJsonText(nlohmann::ordered_json::parse(after.body), false) + "\n");
  EXPECT_EQ(Stream("GET", "/streams?limit=0").body, after.body);
}

TEST_F(StreamRoutesTest, EmptyServerStatistics) {
  HttpResponse stats = Stream("GET", "/stream_stats");
  ASSERT_EQ(stats.status, 200);
  // Compared as exact text, because an empty server must still give the full set of fields in this
  // order, with zeros and empty arrays instead of null.
  EXPECT_EQ(stats.body, R"({"count":0,"bytes":0,"messages":0,"consumers":0,"biggest_by_bytes":[],)"
                        R"("biggest_by_msgs":[],"biggest_by_consumers":[],"storage_stats":{"memory":0,"file":0}})"
                        "\n");
  EXPECT_EQ(Json::parse(Stream("GET", "/stream_names").body), (Json{{"items", Json::array()}, {"total", 0}, {"last_page", false}}));
}

// Takes one stream through its life and checks the steps against the server's own state. The purge
// comes before the seal, because a sealed stream no longer allows its messages to be purged.
TEST_F(StreamRoutesTest, CreateUpdateSealPurgeDelete) {
  // The form sends its subjects as one text, "orders.a, orders.b", which must be split at the
  // comma and trimmed into two. Its max_msgs of 0 must reach the server as -1, the JetStream value
  // for no limit.
  HttpResponse created = Stream("POST", "/streams",
                                {{"name", "ORDERS"}, {"subjects", {"orders.a, orders.b"}}, {"max_msgs", 0},
                                 {"storage", "memory"}, {"retention", "limits"}, {"discard", "old"}, {"num_replicas", 1}});
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.body, "");
  Json config = ServerConfig("ORDERS");
  EXPECT_EQ(config["subjects"], (Json{"orders.a", "orders.b"}));
  EXPECT_EQ(config["max_msgs"], -1);
  // This limit and the next two were not in the request at all, and end up unlimited too.
  EXPECT_EQ(config["max_bytes"], -1);
  EXPECT_EQ(config["max_consumers"], -1);
  EXPECT_EQ(config["max_msg_size"], -1);

  // This route takes a stream configuration instead of the form; a limit of 7 must arrive
  // unchanged.
  HttpResponse from_config = Stream("POST", "/streams/from-config",
                                    {{"name", "RAW"}, {"subjects", {"raw"}}, {"storage", "memory"}, {"max_msgs", 7},
                                     {"retention", "limits"}, {"discard", "old"}, {"num_replicas", 1}});
  ASSERT_EQ(from_config.status, 201) << from_config.body;
  EXPECT_EQ(ServerConfig("RAW")["max_msgs"], 7);

  HttpResponse updated = Stream("PUT", "/streams/ORDERS",
                                {{"name", "ORDERS"}, {"subjects", {"orders.a", "orders.c"}}, {"description", "d"},
                                 {"max_msgs", 100}, {"storage", "memory"}, {"num_replicas", 1}});
  ASSERT_EQ(updated.status, 204) << updated.body;
  config = ServerConfig("ORDERS");
  // orders.b is gone and orders.c is new: the subject list of the update replaces the old one
  // instead of being added to it.
  EXPECT_EQ(config["subjects"], (Json{"orders.a", "orders.c"}));
  EXPECT_EQ(config["max_msgs"], 100);
  EXPECT_EQ(config["description"], "d");

  // Purge empties the stream.
  for (int i = 0; i < 3; ++i) {
    natsConnection_PublishString(jsm_->connection()->raw(), "orders.a", "x");
  }
  // The publishes above wait for no reply. The flush returns after the server has read them, and
  // only then is the message count asked for.
  natsConnection_Flush(jsm_->connection()->raw());
  auto info = jsm_->Request("STREAM.INFO.ORDERS");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ((*info)["state"]["messages"], 3);
  ASSERT_EQ(Stream("PUT", "/streams/ORDERS/purge").status, 204);
  EXPECT_EQ((*jsm_->Request("STREAM.INFO.ORDERS"))["state"]["messages"], 0);

  ASSERT_EQ(Stream("PUT", "/streams/ORDERS/seal").status, 204);
  EXPECT_EQ(ServerConfig("ORDERS")["sealed"], true);
  // A sealed stream sealed again sends the same configuration once more.
  EXPECT_EQ(Stream("PUT", "/streams/ORDERS/seal").status, 204);

  ASSERT_EQ(Stream("DELETE", "/streams/ORDERS").status, 204);
  // ServerConfig gives null here because the info request fails for a stream that no longer
  // exists.
  EXPECT_TRUE(ServerConfig("ORDERS").is_null());
  HttpResponse missing = Stream("DELETE", "/streams/ORDERS");
  // Deleting a stream that is not there is reported as 500 with an error code in the body, not as
  // 404.
  EXPECT_EQ(missing.status, 500);
  EXPECT_NE(missing.body.find("TECHNICAL_ERROR"), std::string::npos);
  EXPECT_NE(missing.body.find("stream not found"), std::string::npos) << missing.body;
}

TEST_F(StreamRoutesTest, FieldsTheServerDropsFailAndChangeNothing) {
  // nats-server 2.9 does not know stream metadata: it would make the stream
  // without it.
  HttpResponse created = Stream("POST", "/streams",
                                {{"name", "META"}, {"subjects", {"meta"}}, {"storage", "memory"},
                                 {"metadata", {{"owner", "team"}}}});
  EXPECT_EQ(created.status, 500);
  // The message quotes the field name and is itself inside JSON, so the body holds a backslash
  // before each of these quotes.
  EXPECT_NE(created.body.find("does not support the stream field \\\"metadata\\\""), std::string::npos) << created.body;
  // The error alone would not prove much: a stream made without its metadata must not remain on
  // the server either.
  EXPECT_EQ(ServerStreams(), std::vector<std::string>{});

  Direct({{"name", "KEEP"}, {"subjects", {"keep"}}, {"storage", "memory"}, {"description", "before"}});
  HttpResponse updated = Stream("PUT", "/streams/KEEP",
                                {{"name", "KEEP"}, {"subjects", {"keep"}}, {"storage", "memory"},
                                 {"description", "after"}, {"metadata", {{"owner", "team"}}}});
  EXPECT_EQ(updated.status, 500);
  EXPECT_NE(updated.body.find("metadata"), std::string::npos) << updated.body;
  // The server does know the description, yet the new value must not be stored: the update is
  // refused as a whole and not applied in part.
  EXPECT_EQ(ServerConfig("KEEP")["description"], "before");
}

TEST_F(StreamRoutesTest, AMirrorOfAnOriginWithoutDirectGetsIsCreatedWithoutMirrorDirect) {
  // The server knows mirror_direct but turns it off when the origin does not
  // allow direct gets: the mirror is made, as the server decided.
  Direct({{"name", "ORIGIN"}, {"subjects", {"origin.>"}}, {"storage", "memory"}, {"allow_direct", false}});
  // The answer is 201 although the stored mirror_direct will differ from the requested one. A
  // value the server changes is accepted here, unlike a field it drops, as metadata in the test
  // above.
  HttpResponse created = Stream("POST", "/streams/from-config",
                                {{"name", "ORIGIN_mirror"}, {"storage", "memory"}, {"mirror", {{"name", "ORIGIN"}}},
                                 {"mirror_direct", true}, {"allow_direct", true}});
  ASSERT_EQ(created.status, 201) << created.body;
  Json mirror = ServerConfig("ORIGIN_mirror");
  EXPECT_EQ(mirror["mirror"]["name"], "ORIGIN");
  EXPECT_EQ(mirror["mirror_direct"], false);

  // Where the origin allows direct gets, the mirror keeps it.
  Direct({{"name", "DIRECT"}, {"subjects", {"direct.>"}}, {"storage", "memory"}, {"allow_direct", true}});
  HttpResponse kept = Stream("POST", "/streams/from-config",
                             {{"name", "DIRECT_mirror"}, {"storage", "memory"}, {"mirror", {{"name", "DIRECT"}}},
                              {"mirror_direct", true}});
  ASSERT_EQ(kept.status, 201) << kept.body;
  // The counterpart to the first case: it shows that the false above came from the origin and not
  // from the route discarding the field.
  EXPECT_EQ(ServerConfig("DIRECT_mirror")["mirror_direct"], true);
}

// Sends requests that must be refused and then checks that KEEP is still the only stream, with its
// limit of 10. In the table, 400 stands for a body that cannot be decoded, and 500 for one that
// decodes but is refused by the service or the server.
TEST_F(StreamRoutesTest, BadInputIsRefusedAndChangesNothing) {
  Direct({{"name", "KEEP"}, {"subjects", {"keep"}}, {"storage", "memory"}, {"max_msgs", 10}});
  // The max_msg_size of 99999999999 is above 2147483647, the largest signed 32-bit integer, so
  // decoding fails before a stream is made. 1e400 is beyond the largest double, about 1.8e308;
  // there the JSON parser itself gives up, which is why the message quotes the number and names no
  // field.
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
    // For status 400 this is the complete body, and an empty text means that the body is not
    // compared, as for the unparsable first case. For 500 it is a part the body must contain.
    std::string text;
  } cases[] = {
      {"POST", "/streams", "{not json", 400, ""},
      {"POST", "/streams", "", 400, "EOF\n"},
      {"POST", "/streams", R"({"name":"X","max_msgs":"many"})", 400,
       "cannot decode max_msgs: expected integer, got string\n"},
      {"POST", "/streams", R"({"name":"X","max_msg_size":99999999999})", 400,
       "cannot decode max_msg_size: expected 32-bit integer, got number\n"},
      {"POST", "/streams", R"({"name":"a.b","subjects":["x"]})", 500, "is not a valid stream name"},
      {"POST", "/streams", R"({"name":"","subjects":["x"]})", 500, "\\\"\\\" is not a valid stream name"},
      {"POST", "/streams/from-config", R"({"name":"X","subjects":"x"})", 400,
       "cannot decode config.subjects: expected array, got string\n"},
      {"POST", "/streams/from-config", "[1]", 400, "cannot decode config: expected object, got array\n"},
      {"POST", "/streams/from-config", R"({"name":"X","num_replicas":9})", 500, "TECHNICAL_ERROR"},
      {"PUT", "/streams/KEEP", R"({"name":"KEEP","num_replicas":true})", 400,
       "cannot decode num_replicas: expected integer, got boolean\n"},
      {"PUT", "/streams/KEEP", R"({"name":"OTHER","subjects":["keep"],"storage":"memory"})", 500, "TECHNICAL_ERROR"},
      {"POST", "/streams/KEEP/dry-run", R"({"updated_config":[]})", 400,
       "cannot decode updated_config: expected object, got array\n"},
      {"POST", "/streams/preview-terraform", R"({"mirror":{"opt_start_time":"soon"}})", 400,
       "cannot decode mirror.opt_start_time: expected RFC 3339 time, got string\n"},
      // Numbers no double can hold make the body unreadable, whichever field.
      {"POST", "/streams", R"({"name":"JPN","subjects":["jpn"],"max_msgs":1e400})", 400,
       "number overflow parsing '1e400'\n"},
      {"POST", "/streams", R"({"name":"JPN","subjects":["jpn"],"num_replicas":-1e400})", 400,
       "number overflow parsing '-1e400'\n"},
      {"POST", "/streams/from-config", R"({"name":"JPN","max_bytes":2E+999})", 400,
       "number overflow parsing '2E+999'\n"},
      {"PUT", "/streams/KEEP", R"({"name":"KEEP","subjects":["keep"],"max_msgs":1e400})", 400,
       "number overflow parsing '1e400'\n"},
      {"POST", "/streams/KEEP/dry-run", R"({"updated_config":{"max_age":1e400}})", 400,
       "number overflow parsing '1e400'\n"},
      {"POST", "/streams/preview-config", R"({"name":"JPN","max_msgs":1e400})", 400,
       "number overflow parsing '1e400'\n"},
  };
  for (const Case& c : cases) {
    // Uses Call because Stream takes a JSON value and could not send text such as "{not json".
    HttpResponse r = Call(c.method, base_ + c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << " -> " << r.body;
    if (c.status == 400) {
      // Decoding errors come as plain text, while the 500 answers carry their message inside JSON,
      // which is why their expected quotes are written escaped.
      EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8") << c.body;
      if (!c.text.empty()) EXPECT_EQ(r.body, c.text) << c.body;
    } else {
      EXPECT_NE(r.body.find(c.text), std::string::npos) << c.body << " -> " << r.body;
    }
  }
  // Checked after the whole table, so a stream left behind by any of the requests would show up
  // here.
  EXPECT_EQ(ServerStreams(), std::vector<std::string>{"KEEP"});
  EXPECT_EQ(ServerConfig("KEEP")["max_msgs"], 10);

  // A well-formed id that no stored connection has. The error must repeat it, so that the caller
  // can tell which connection was meant.
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  HttpResponse no_connection = Call("GET", "/api/connections/" + unknown + "/streams");
  EXPECT_EQ(no_connection.status, 500);
  EXPECT_NE(no_connection.body.find("no active connection found for id " + unknown), std::string::npos)
      << no_connection.body;

  // A dot separates the tokens of a NATS subject, and the stream name is one token of the API
  // subject, so such a name cannot be looked up.
  HttpResponse bad_name = Stream("GET", "/streams/a.b");
  EXPECT_EQ(bad_name.status, 500);
  EXPECT_NE(bad_name.body.find(R"(\"a.b\" is not a valid stream name)"), std::string::npos) << bad_name.body;
  // A fixed segment wins only where it is registered: GET of it is a stream name.
  HttpResponse preview_get = Stream("GET", "/streams/preview-config");
  EXPECT_EQ(preview_get.status, 500);
  EXPECT_NE(preview_get.body.find("stream not found"), std::string::npos) << preview_get.body;
}

// Reads one stream in its three configuration forms, edits the form version for a dry run, and
// ends with the two previews, which work from the request body alone.
TEST_F(StreamRoutesTest, ConfigFormsDryRunAndPreviews) {
  Direct({{"name", "O"}, {"subjects", {"orders.>"}}, {"storage", "memory"}, {"max_msgs", 5}, {"description", "old"}});
  HttpResponse text = Stream("GET", "/streams/O/config");
  ASSERT_EQ(text.status, 200);
  std::string config_text = Json::parse(text.body)["config"];
  EXPECT_NE(config_text.find("orders.\\u003e"), std::string::npos) << config_text;
  // Parsed as ordered JSON, because plain nlohmann::json sorts its keys and would hide the order
  // checked below.
  OJson raw = OJson::parse(Stream("GET", "/streams/O/raw-config").body);
  EXPECT_EQ(raw["subjects"], OJson{"orders.>"});
  // Keys keep the server's order (name first, not alphabetical).
  std::vector<std::string> first_keys;
  for (const auto& [key, value] : raw.items()) {
    // Only the first four keys are compared, enough to tell the server's order from an
    // alphabetical one, where "description" would come before "name".
    if (first_keys.size() < 4) first_keys.push_back(key);
  }
  EXPECT_EQ(first_keys, (std::vector<std::string>{"name", "description", "subjects", "retention"}));
  Json form = Json::parse(Stream("GET", "/streams/O/form-config").body);
  EXPECT_EQ(form["max_msgs"], 5);
  EXPECT_EQ(form["storage"], "memory");
  // The stream was created without consumer limits; the form gets an empty object, not null.
  EXPECT_EQ(form["consumer_limits"], Json::object());

  // Starts from the form just read, so the update holds the current values except for the four set
  // here. The first two, sealed and template_owner, must not get through: the merged result is
  // expected to stay unsealed and to have no template owner.
  Json update = form;
  update["sealed"] = true;
  update["template_owner"] = "someone";
  update["max_msgs"] = 0;
  update["description"] = "new";
  HttpResponse dry = Stream("POST", "/streams/O/dry-run", {{"updated_config", update}});
  ASSERT_EQ(dry.status, 200) << dry.body;
  Json d = Json::parse(dry.body);
  EXPECT_EQ(d["original_config"], ServerConfig("O"));
  // The 0 is kept in the merged configuration, while the create and preview-config routes turn a
  // max_msgs of 0 into -1.
  EXPECT_EQ(d["merged_config"]["max_msgs"], 0);
  EXPECT_EQ(d["merged_config"]["description"], "new");
  EXPECT_EQ(d["merged_config"]["sealed"], false);
  EXPECT_FALSE(d["merged_config"].contains("template_owner"));
  // The `_dto` objects are checked as well, the merged one for the new description and the
  // original one for the old.
  EXPECT_EQ(d["merged_config_dto"]["description"], "new");
  EXPECT_EQ(d["original_config_dto"]["description"], "old");
  EXPECT_EQ(ServerConfig("O")["description"], "old");  // nothing sent
  HttpResponse gone = Stream("POST", "/streams/GONE/dry-run", {{"updated_config", form}});
  EXPECT_EQ(gone.status, 500);
  // The prefix tells which step failed, and the lookup's own message follows it.
  EXPECT_NE(gone.body.find("failed to get stream for dry run: stream not found"), std::string::npos) << gone.body;

  // The same body goes to both previews, which treat it differently. In the JSON one max_msgs
  // becomes -1, "a,b" is split into two subjects and the compression "none" is left out. The
  // Terraform text writes the compression and leaves max_msgs out.
  Json body = {{"name", "P"}, {"subjects", {"a,b"}}, {"max_msgs", 0}, {"compression", "none"}};
  HttpResponse preview = Stream("POST", "/streams/preview-config", body);
  ASSERT_EQ(preview.status, 200) << preview.body;
  Json p = Json::parse(preview.body);
  EXPECT_EQ(p["max_msgs"], -1);
  EXPECT_EQ(p["subjects"], (Json{"a", "b"}));
  EXPECT_FALSE(p.contains("compression"));
  HttpResponse terraform = Stream("POST", "/streams/preview-terraform", body);
  ASSERT_EQ(terraform.status, 200);
  Json t = Json::parse(terraform.body);
  EXPECT_EQ(t["provider_version"], "v0.2.1");
  EXPECT_NE(t["config"].get<std::string>().find("  compression = \"none\"\n"), std::string::npos);
  EXPECT_EQ(t["config"].get<std::string>().find("max_msgs"), std::string::npos);
}

// Each missing source is asked for once (a capture subscriber on the real
// server counts the lookups): "stream not found" is final.
TEST_F(StreamRoutesTest, SourceExistence) {
  Direct({{"name", "UP"}, {"subjects", {"up"}}, {"storage", "memory"}});
  // DOWN has five sources: one that exists, three that do not, and FAR, which is reached through
  // the API prefix of another JetStream domain or account.
  Direct({{"name", "DOWN"},
          {"storage", "memory"},
          {"sources",
           {{{"name", "UP"}},
            {{"name", "GONE1"}},
            {{"name", "GONE2"}},
            {{"name", "GONE3"}},
            {{"name", "FAR"}, {"external", {{"api", "$JS.far.API"}}}}}}});
  natsConnection* nc = jsm_->connection()->raw();
  natsSubscription* lookups = nullptr;
  // The wildcard stands for the stream name, so the capture sees info requests from any connection
  // of this account, the backend's included. The flush after it makes sure the server knows the
  // subscription before the route is called.
  ASSERT_EQ(natsConnection_SubscribeSync(&lookups, nc, "$JS.API.STREAM.INFO.*"), NATS_OK);
  ASSERT_EQ(natsConnection_Flush(nc), NATS_OK);

  HttpResponse r = Stream("GET", "/streams/DOWN");
  ASSERT_EQ(r.status, 200) << r.body;
  Json sources = Json::parse(r.body)["sources"];
  ASSERT_EQ(sources.size(), 5u) << r.body;
  for (const Json& s : sources) {
    const std::string name = s["name"];
    if (name == "UP") EXPECT_EQ(s["exists"], true);
    if (name.rfind("GONE", 0) == 0) EXPECT_EQ(s["exists"], false) << name;
    // For a source with an external API the field is left out instead of being false: the answer
    // does not claim that the stream is absent.
    if (name == "FAR") EXPECT_FALSE(s.contains("exists"));
  }

  // Every lookup reached the capture before the answer was sent.
  ASSERT_EQ(natsConnection_Flush(nc), NATS_OK);
  std::map<std::string, int> asked;
  natsMsg* msg = nullptr;
  // After the flush above the captured messages already wait in the client's queue, so a timeout
  // of 1 ms is enough, and the first timeout means the queue is empty.
  while (natsSubscription_NextMsg(&msg, lookups, 1) == NATS_OK) {
    ++asked[natsMsg_GetSubject(msg)];
    natsMsg_Destroy(msg);
  }
  natsSubscription_Destroy(lookups);
  // DOWN itself and its four sources without an external API are asked for once. A repeated lookup
  // would show as a count above 1, and a lookup for FAR as a further key.
  EXPECT_EQ(asked, (std::map<std::string, int>{{"$JS.API.STREAM.INFO.DOWN", 1},
                                                {"$JS.API.STREAM.INFO.GONE1", 1},
                                                {"$JS.API.STREAM.INFO.GONE2", 1},
                                                {"$JS.API.STREAM.INFO.GONE3", 1},
                                                {"$JS.API.STREAM.INFO.UP", 1}}));
}

// Asks for a step-down through the route, then checks two things: that the server names another
// leader, and that the backend's view of the stream shows a leader with two replicas.
TEST_F(StreamRoutesTest, LeaderStepDownInThreeNodeCluster) {
  NatsServerOptions cluster;
  cluster.nodes = 3;
  // SetUp has already started a single server, which this replaces with the cluster. A fatal
  // assertion inside UseServer only returns from UseServer, so the macro is needed to end the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(UseServer(cluster));
  Direct({{"name", "R3"}, {"subjects", {"r3"}}, {"storage", "file"}, {"num_replicas", 3}});
  // The group as the server last described it, or why it could not.
  std::string last_seen;
  // Asks the server anew on each poll and keeps the answer as text, so that a timeout can report
  // the last state. A failed request yields an empty object, which the conditions below read as a
  // group without a leader.
  auto group = [&] {
    auto info = jsm_->Request("STREAM.INFO.R3");
    last_seen = info.ok() ? (*info)["cluster"].dump() : "no answer: " + info.error().message();
    return info.ok() ? (*info)["cluster"] : Json::object();
  };
  // A leader hands over to a follower it has heard from within its last three
  // heartbeats; without one it only steps down and may win the next election
  // itself, and a follower that is behind loses the election it is handed.
  // Right after the create the followers may not have caught up or answered
  // yet, so the step-down waits until both are current and have answered
  // since the last heartbeat (one a second).
  std::string before;
  ASSERT_TRUE(Eventually(std::chrono::seconds(30), "a leader with both followers current", [&] {
    const Json now = group();
    // Set on each poll, so after the wait it holds the leader from the same view that met the
    // condition.
    before = now.value("leader", "");
    const Json replicas = now.value("replicas", Json::array());
    return !before.empty() && replicas.size() == 2 &&
           std::all_of(replicas.begin(), replicas.end(), [](const Json& follower) {
             // `active` is the time in nanoseconds since the follower was last heard from, so the
             // bound is one second. Should the field be absent, INT64_MAX makes the check fail and
             // the wait go on.
             return follower.value("current", false) && follower.value("active", INT64_MAX) < 1'000'000'000;
           });
  })) << "last seen: " << last_seen;
  HttpResponse r = Stream("PUT", "/streams/R3/step-down-leader");
  ASSERT_EQ(r.status, 204) << r.body;
  EXPECT_TRUE(Eventually(std::chrono::seconds(20), "a new leader", [&] {
    const std::string after = group().value("leader", "");
    // During an election no leader is named, and the empty name also differs from `before`. It
    // must not pass for a new leader.
    return !after.empty() && after != before;
  })) << "the leader was " << before << "; last seen: " << last_seen;
  // The group may hold another election before it settles, and while it has
  // no leader the server lists every member as a replica: the view is read
  // until it names a leader.
  Json view;
  EXPECT_TRUE(Eventually(std::chrono::seconds(20), "the stream view to name a leader", [&] {
    HttpResponse r = Stream("GET", "/streams/R3");
    view = r.status == 200 ? Json::parse(r.body)["cluster"] : Json();
    return !view.value("leader", "").empty();
  })) << "last seen: " << view;
  // With a leader named, the other two of the three members are the replicas.
  EXPECT_EQ(view["replicas"].size(), 2u) << view;
}

}  // namespace
}  // namespace zorv::testsupport
