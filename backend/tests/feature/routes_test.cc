// The route table of the features: full paths, the per-connection router and
// its checks before any handler runs: {connectionID}, and the names that
// become subject tokens.
#include "feature/routes.h"

#include <gtest/gtest.h>

#include <string>

#include "feature/connection_id.h"
#include "natsutil/control_line.h"
#include "support/recording_writer.h"

namespace zorv::feature {
namespace {

using testsupport::MakeRequest;
using testsupport::RecordingWriter;

constexpr char kID[] = "0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b";

// Every handler answers with its name and, when it has one, the ID it saw.
httputil::Handler Named(std::string name) {
  // The name is captured by value because the handler outlives the call that made it. A route
  // without the parameter answers with an empty ID, hence the trailing space in "global ".
  return [name](httputil::ResponseWriter& w, httputil::Request& r) {
    w.Write(name + " " + r.PathParam("connectionID"));
  };
}

class RoutesTest : public ::testing::Test {
 protected:
  RoutesTest() : routes_(root_) {
    // The table mixes a path outside any connection with paths below one, and socket is registered
    // with a trailing slash, unlike the rest.
    routes_.Add({
        {"GET", "/api/global", Named("global")},
        {"GET", "/api/connections/{connectionID}", Named("record")},
        {"PUT", "/api/connections/{connectionID}/connect", Named("connect")},
        {"GET", "/api/connections/{connectionID}/items/{name}", Named("item")},
        {"GET", "/api/connections/{connectionID}/socket/", Named("socket")},
    });
  }

  // Goes in through the root router, so matching, the checks and the handler all run as they do
  // for a real request.
  RecordingWriter Serve(const std::string& method, const std::string& target) {
    RecordingWriter w;
    httputil::Request r = MakeRequest(method, target);
    root_.ServeHTTP(w, r);
    return w;
  }

  // Must stay above routes_, which is constructed on it.
  httputil::Router root_;
  Routes routes_;
};

TEST_F(RoutesTest, FullPathsReachTheirHandlers) {
  const std::string base = std::string("/api/connections/") + kID;
  struct Case {
    const char* method;
    std::string target;
    int status;
    std::string body;
  };
  // The trailing slash makes no difference either way: record is registered without one and
  // answers with it, socket the other way round. A known path with the wrong method gives 405, an
  // unknown one 404.
  const Case cases[] = {
      {"GET", "/api/global", 200, "global "},
      {"GET", base, 200, std::string("record ") + kID},
      {"GET", base + "/", 200, std::string("record ") + kID},
      {"PUT", base + "/connect", 200, std::string("connect ") + kID},
      {"GET", base + "/items/a.b", 200, std::string("item ") + kID},
      {"GET", base + "/socket", 200, std::string("socket ") + kID},
      {"GET", base + "/socket/", 200, std::string("socket ") + kID},
      {"GET", base + "/connect", 405, ""},
      {"GET", base + "/unknown", 404, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    RecordingWriter w = Serve(c.method, c.target);
    EXPECT_EQ(w.Status(), c.status) << c.method << " " << c.target;
    EXPECT_EQ(w.body(), c.body) << c.method << " " << c.target;
  }
}

TEST_F(RoutesTest, MalformedConnectionIDIsAnsweredBeforeAnyHandler) {
  // Besides plain nonsense these are near misses: one digit short, an x in place of a hyphen, no
  // hyphens, braces around it, and a last digit that is not hexadecimal.
  for (const std::string id : {"nope", "0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8", "0b6f3a52x1c1e-4f5e-9a3b-2d4c5e6f7a8b",
                               "0b6f3a521c1e4f5e9a3b2d4c5e6f7a8b", "{0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b}",
                               "0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8g"}) {
    // The check has to hold on each kind of route below a connection, whatever the method and with
    // or without further parameters.
    for (const auto& [method, suffix] : {std::pair{"GET", ""}, std::pair{"PUT", "/connect"},
                                         std::pair{"GET", "/items/x"}, std::pair{"GET", "/socket"}}) {
      RecordingWriter w = Serve(method, "/api/connections/" + id + suffix);
      EXPECT_EQ(w.Status(), 400) << id << suffix;
      EXPECT_EQ(w.body(), "connection id is not valid\n") << id << suffix;
      EXPECT_EQ(w.headers().Get("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

// Path parameters after "streams", "consumers", "kv_buckets", "keys", ...
// name what subjects are made of: refused when too long, together with the
// names before them in the path; other parameters are left alone.
TEST(SubjectNameGuardTest, NamesInPathsAreCheckedTogetherBeforeTheHandler) {
  httputil::Router root;
  Routes routes(root);
  // The parameter called key occurs twice, but only the one after keys is checked: the path
  // segment before a parameter decides, not its name.
  routes.Add({
      {"GET", "/api/connections/{connectionID}/streams/{name}/consumers/{consumerName}", Named("consumer")},
      {"GET", "/api/connections/{connectionID}/kv_buckets/{bucketName}/keys/{key}", Named("key")},
      {"GET", "/api/connections/{connectionID}/ui-settings/{key}", Named("setting")},
  });
  const std::string base = std::string("/api/connections/") + kID;
  // With N for kNameRoom, stream and consumer names share N characters. Stream "s" and a consumer
  // of N - 1 make N and pass; a consumer of N makes N + 1 and is refused. A stream of N + 1 is too
  // long alone, so the refusal names the stream.
  const std::string room(natsutil::kNameRoom, 'n');
  struct Case {
    std::string target;
    int status;
    std::string field;  // of the refusal
  };
  // The bucket cases fit a bucket name that counts twice: "b" with a key of N - 2 gives 2 + N - 2
  // = N and passes, while a key of N - 1 gives N + 1. That is also why a bucket name just over
  // half of N is refused with a key of one character.
  const Case cases[] = {
      {base + "/streams/s/consumers/" + room.substr(1), 200, ""},
      {base + "/streams/s/consumers/" + room, 400, "consumer name is too long"},
      {base + "/streams/" + room + "n/consumers/c", 400, "stream name is too long"},
      {base + "/kv_buckets/b/keys/" + room.substr(2), 200, ""},
      {base + "/kv_buckets/b/keys/" + room.substr(1), 400, "key is too long"},
      {base + "/kv_buckets/" + room.substr(room.size() / 2 - 1) + "/keys/k", 400, "bucket name is too long"},
      {base + "/ui-settings/" + room + room, 200, ""},
  };
  for (const Case& c : cases) {
    RecordingWriter w;
    httputil::Request r = MakeRequest("GET", c.target);
    root.ServeHTTP(w, r);
    // The targets can be very long, so a failure prints only their start.
    EXPECT_EQ(w.Status(), c.status) << c.target.substr(0, 80);
    if (c.status == 400) {
      EXPECT_NE(w.body().find("VALIDATION_ERROR"), std::string::npos) << w.body().substr(0, 200);
      // The refusal must blame the name that broke the limit, not just any name in the path.
      EXPECT_NE(w.body().find(c.field), std::string::npos) << w.body().substr(0, 200);
    }
  }
}

// Upper-case digits are accepted, but the urn:uuid: prefix is not, although it is a standard way
// to write the same ID.
TEST(ConnectionIDTest, OnlyTheFormRecordsAreCreatedWith) {
  EXPECT_TRUE(IsValidConnectionID(kID));
  EXPECT_TRUE(IsValidConnectionID("0B6F3A52-1C1E-4F5E-9A3B-2D4C5E6F7A8B"));
  EXPECT_FALSE(IsValidConnectionID(""));
  EXPECT_FALSE(IsValidConnectionID("urn:uuid:0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b"));
}

}  // namespace
}  // namespace zorv::feature
