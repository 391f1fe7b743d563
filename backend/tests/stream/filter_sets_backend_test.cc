// Filter sets of the running backend in their three scopes.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "stream/stream_tools_fixture.h"
#include "support/connected_services.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;

// The helpers take a connection ID and a stream name, so a test can list the same stored sets from
// several connections and streams. The differences between those lists are what tells the scopes
// apart.
class FilterSetsTest : public StreamToolsTest {
 protected:
  // Registers a further connection to the same NATS server and returns its ID. The name is fixed,
  // and the scopes test calls this a second time while the first such connection still exists, so
  // it needs the backend to accept a repeated name.
  std::string SecondConnection() {
    Json side = UserPasswordSide(nats_->url());
    HttpResponse created = Call("POST", "/api/connections", Json{{"name", "other"}, {"work_connection", side}}.dump());
    EXPECT_EQ(created.status, 200) << created.body;
    return Json::parse(created.body)["id"];
  }
  // A null body, the default, goes out as an empty string and not as the JSON text null.
  HttpResponse On(const std::string& connection, std::string_view method, const std::string& path,
                  const Json& body = nullptr) {
    return Call(method, "/api/connections/" + connection + path, body.is_null() ? "" : body.dump());
  }
  // Keeps the order of the answer, because the order of the scopes within a list is part of what
  // the tests check.
  std::vector<std::string> ListNames(const std::string& connection, const std::string& stream) {
    HttpResponse r = On(connection, "GET", "/streams/" + stream + "/filter-sets");
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> names;
    for (const Json& set : Json::parse(r.body)) names.push_back(set["name"]);
    return names;
  }
  Json Create(const std::string& connection, const std::string& stream, const Json& body) {
    HttpResponse r = On(connection, "POST", "/streams/" + stream + "/filter-sets", body);
    EXPECT_EQ(r.status, 200) << r.body;
    // Parsing without exceptions lets a refusal with a plain text body show as the failed status
    // check above, not as a parser error.
    return Json::parse(r.body, nullptr, false);
  }
};

TEST_F(FilterSetsTest, ScopesDecideWhereASetIsListed) {
  const std::string c1 = connection_id_;
  const std::string c2 = SecondConnection();
  // An empty list is an array, not null. This holds only while no global set is stored, and the
  // database is shared with the other test, so sets left there earlier would show up here.
  EXPECT_EQ(On(c1, "GET", "/streams/S/filter-sets").body, "[]\n");

  Json global = Create(c1, "S", {{"name", "g"}, {"scope", "global"}, {"filters", {{"subject", "a.>"}}}});
  EXPECT_EQ(global["connection_id"], c1);
  EXPECT_EQ(global["stream_name"], "S");
  // The length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(global["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(global["created_at"].get<std::string>().back(), 'Z');
  Json conn = Create(c1, "S", {{"name", "c"}, {"scope", "connection"}, {"filters", {{"messageSize", 10}}},
                               {"connection_id", c2}, {"stream_name", "OTHER"}});
  EXPECT_EQ(conn["connection_id"], c1) << "the path wins over the body";
  EXPECT_EQ(conn["stream_name"], "S");
  Json stream = Create(c1, "S", {{"name", "s"}, {"scope", "stream"}, {"filters", {{"headers", {{"k", "v"}}}}}});

  // Global sets come first, then the connection's, then the stream's. Another stream of the same
  // connection loses "s", and another connection keeps only "g".
  EXPECT_EQ(ListNames(c1, "S"), (std::vector<std::string>{"g", "c", "s"}));
  EXPECT_EQ(ListNames(c1, "T"), (std::vector<std::string>{"g", "c"}));
  EXPECT_EQ(ListNames(c2, "S"), (std::vector<std::string>{"g"}));

  // Moving the stream set to global keeps its ID and creation time.
  HttpResponse moved = On(c2, "PUT", "/streams/X/filter-sets/" + stream["id"].get<std::string>(),
                          {{"name", "s2"}, {"scope", "global"}, {"filters", {{"subject", "b"}}}});
  // The update goes through the other connection and a stream name used nowhere else, so the set
  // is found by its ID alone. Unlike a create, an update does not take the connection from the
  // path, hence no connection_id in the answer.
  ASSERT_EQ(moved.status, 200) << moved.body;
  Json moved_set = Json::parse(moved.body);
  EXPECT_EQ(moved_set["id"], stream["id"]);
  EXPECT_EQ(moved_set["created_at"], stream["created_at"]);
  EXPECT_FALSE(moved_set.contains("connection_id"));
  std::vector<std::string> globals = ListNames(c2, "S");
  std::sort(globals.begin(), globals.end());  // one bucket lists in ID order
  EXPECT_EQ(globals, (std::vector<std::string>{"g", "s2"}));

  // Without a scope only name and filters change.
  HttpResponse renamed = On(c1, "PUT", "/streams/S/filter-sets/" + conn["id"].get<std::string>(),
                            {{"name", "c2"}, {"filters", {{"subject", "z"}}}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  // The scope and the connection stored at creation stay when the body leaves them out.
  EXPECT_EQ(Json::parse(renamed.body)["scope"], "connection");
  EXPECT_EQ(Json::parse(renamed.body)["connection_id"], c1);

  HttpResponse unknown = On(c1, "PUT", "/streams/S/filter-sets/00000000-0000-4000-8000-000000000000",
                            {{"name", "x"}, {"filters", {{"subject", "z"}}}});
  // An update of an ID that is well formed but not stored answers 404, while the second deletion
  // below answers 500.
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "Filter set not found\n");

  EXPECT_EQ(On(c1, "DELETE", "/streams/S/filter-sets/" + global["id"].get<std::string>()).status, 204);
  EXPECT_EQ(On(c1, "DELETE", "/streams/S/filter-sets/" + global["id"].get<std::string>()).status, 500);
  EXPECT_EQ(ListNames(c1, "S"), (std::vector<std::string>{"s2", "c2"}));

  // Deleting the connection drops its sets; global ones stay.
  Create(c1, "S", {{"name", "s3"}, {"scope", "stream"}, {"filters", {{"subject", "q"}}}});
  // At this point c1 owns "c2" and "s3". The set "s2" was also created under c1, but its move to
  // global took it out of the connection's own sets.
  ASSERT_EQ(Call("DELETE", "/api/connections/" + c1).status, 204);
  const std::string c3 = SecondConnection();
  EXPECT_EQ(ListNames(c3, "S"), (std::vector<std::string>{"s2"}));
}

TEST_F(FilterSetsTest, ChecksAnswerTheirTexts) {
  // Global sets of earlier tests share the backend's database.
  const std::string before = OnConnection("GET", "/streams/S/filter-sets").body;
  // Each case breaks one rule, and the text is looked for anywhere in the answer. Missing filters
  // and an empty filters object have different messages, and the scope is compared with its case,
  // so "Global" is unknown.
  struct Case {
    Json body;
    int status;
    std::string text;
  } cases[] = {
      {{{"name", "n"}, {"scope", "global"}, {"filters", Json::object()}}, 500,
       "invalid filters: filters cannot be empty - at least one filter must be specified"},
      {{{"name", "n"}, {"scope", "global"}}, 500, "invalid filters: filters cannot be nil"},
      {{{"name", "n"}, {"scope", "global"}, {"filters", {{"messageSize", -1}}}}, 500,
       "invalid filters: messageSize filter must be non-negative"},
      {{{"name", "n"}, {"scope", "global"}, {"filters", {{"messageSize", "1"}}}}, 500,
       "invalid filters: messageSize filter must be a number"},
      {{{"name", "n"}, {"scope", "global"}, {"filters", {{"subject", 1}}}}, 500,
       "invalid filters: subject filter must be a string"},
      {{{"name", "n"}, {"scope", "global"}, {"filters", {{"headers", "h"}}}}, 500,
       "invalid filters: headers filter must be an object"},
      {{{"name", "n"}, {"scope", "global"}, {"filters", {{"", 1}}}}, 500, "invalid filters: filter key cannot be empty"},
      {{{"name", "n"}, {"scope", "Global"}, {"filters", {{"subject", "a"}}}}, 500,
       "invalid filter set: invalid filter set scope: Global"},
      {{{"name", ""}, {"scope", "global"}, {"filters", {{"subject", "a"}}}}, 500,
       "invalid filter set: filter set name is required"},
      {{{"name", "n"}, {"scope", ""}, {"filters", {{"subject", "a"}}}}, 500,
       "invalid filter set: filter set scope is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    HttpResponse r = OnConnection("POST", "/streams/S/filter-sets", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
  }
  // Bodies that fail before the filter checks answer 400 and not 500: a name of the wrong type, a
  // name one byte over the limit of 256, and broken JSON.
  EXPECT_EQ(OnConnection("POST", "/streams/S/filter-sets", {{"name", 5}}).status, 400);
  HttpResponse long_name = OnConnection(
      "POST", "/streams/S/filter-sets", {{"name", std::string(257, 'n')}, {"scope", "global"}, {"filters", {{"subject", "a"}}}});
  EXPECT_EQ(long_name.status, 400);
  EXPECT_NE(long_name.body.find("filter set name is longer than 256 bytes"), std::string::npos) << long_name.body;
  // Uses Call directly, since the JSON helpers can only send well-formed text.
  EXPECT_EQ(Call("POST", base_ + "/streams/S/filter-sets", "{").status, 400);
  EXPECT_EQ(OnConnection("GET", "/streams/S/filter-sets").body, before) << "nothing was stored";

  // An update to stream scope without a stream name is refused and changes nothing.
  HttpResponse created = OnConnection("POST", "/streams/S/filter-sets",
                                      {{"name", "keep"}, {"scope", "stream"}, {"filters", {{"subject", "a"}}}});
  ASSERT_EQ(created.status, 200);
  const std::string id = Json::parse(created.body)["id"];
  // The body names the connection but no stream. The S in the path does not fill the gap, as it
  // would for a create.
  HttpResponse refused = OnConnection("PUT", "/streams/S/filter-sets/" + id,
                                      {{"name", "x"}, {"scope", "stream"}, {"filters", {{"subject", "b"}}},
                                       {"connection_id", connection_id_}});
  EXPECT_EQ(refused.status, 500);
  EXPECT_NE(refused.body.find("invalid filter set: streamName is required for stream scope"), std::string::npos)
      << refused.body;
  // Stays null if the set has disappeared, and then the comparisons below fail.
  Json kept;
  for (const Json& set : Json::parse(OnConnection("GET", "/streams/S/filter-sets").body)) {
    if (set["id"] == id) kept = set;
  }
  EXPECT_EQ(kept["name"], "keep");
  EXPECT_EQ(kept["scope"], "stream");
}

}  // namespace
}  // namespace zorv::testsupport
