/*
 * Checks the HTTP building blocks in memory: route matching, path parameters, 404 and 405 answers,
 * middleware order, query parsing, headers and percent decoding. Router tests register handlers
 * that reveal what they received, send a request through Serve and compare the recorded answer.
 * The remaining tests call Request, Headers and PercentDecode directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "httputil/http.h"
#include "support/recording_writer.h"

namespace zorv::server_test {
namespace {

using httputil::Handler;
using testsupport::MakeRequest;
using testsupport::RecordingWriter;
using httputil::Request;
using httputil::ResponseWriter;
using httputil::Router;

// A handler that answers its name and the path parameters it saw.
Handler Named(std::string name) {
  // The name is captured by copy because the handler lives on in the router after Named returns.
  return [name](ResponseWriter& w, Request& r) {
    std::string text = name;
    // Parameters come out ordered by name, not by place in the path: the nested route below
    // expects bucket before connectionID, although connectionID stands first in the path.
    for (const auto& [key, value] : r.path_params) text += " " + key + "=" + value;
    w.Write(text);
  };
}

RecordingWriter Serve(Router& router, const std::string& method, const std::string& target) {
  RecordingWriter w;
  Request r = MakeRequest(method, target);
  router.ServeHTTP(w, r);
  return w;
}

TEST(RouterTest, MatchesRoutesByPatternAndMethod) {
  Router root;
  root.Get("/health", Named("health"));
  root.Route("/api", [](Router& api) {
    api.Get("/", Named("api-root"));
    api.Get("/streams/{stream}", Named("stream"));
    api.Get("/streams/new", Named("new-stream-form"));
    api.Delete("/streams/{stream}", Named("delete-stream"));
    api.Route("/connections/{connectionID}", [](Router& conn) {
      conn.Get("/kv/{bucket}/keys/{key}", Named("key"));
    });
  });
  // HandleAny takes every method, which is why a PUT reaches it below, and the star captures the
  // rest of the path with its slashes.
  root.HandleAny("/files/*", Named("files"));

  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  // The path is split before it is decoded, so the escaped slash in a%20b%2Fc stays inside one
  // parameter. The literal route /streams/new exists for GET only; a DELETE on the same path
  // therefore falls back to the parameter route instead of answering 405.
  const std::vector<Case> cases = {
      {"GET", "/health", 200, "health"},
      {"GET", "/api", 200, "api-root"},
      {"GET", "/api/", 200, "api-root"},
      {"GET", "/api/streams/orders", 200, "stream stream=orders"},
      {"GET", "/api/streams/new", 200, "new-stream-form"},  // literal beats parameter
      {"DELETE", "/api/streams/new", 200, "delete-stream stream=new"},
      {"GET", "/api/streams/a%20b%2Fc", 200, "stream stream=a b/c"},  // decoded once
      {"GET", "/api/streams/%2541", 200, "stream stream=%41"},
      {"GET", "/api/connections/c1/kv/b1/keys/k.1?x=1", 200,
       "key bucket=b1 connectionID=c1 key=k.1"},
      {"PUT", "/files/a/b", 200, "files *=a/b"},
      {"GET", "/health/", 404, "404 page not found\n"},
      {"GET", "/api/streams/", 200, "stream stream="},  // an empty last parameter reaches the handler
      {"GET", "/api/connections//kv/b1/keys/k", 404, "404 page not found\n"},  // an empty one inside does not
      {"GET", "/nothing", 404, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    RecordingWriter w = Serve(root, c.method, c.target);
    EXPECT_EQ(w.Status(), c.status) << c.method << " " << c.target;
    EXPECT_EQ(w.body(), c.body) << c.method << " " << c.target;
  }
}

TEST(RouterTest, APathParameterWithAControlCharacterAnswers400BeforeTheHandler) {
  Router root;
  // Both handlers set this one flag, so a single check after the loop covers both routes.
  bool handled = false;
  root.Get("/streams/{stream}/consumers/{consumer}", [&](ResponseWriter& w, Request&) {
    handled = true;
    w.Write("ok");
  });
  root.HandleAny("/files/*", [&](ResponseWriter& w, Request&) {
    handled = true;
    w.Write("ok");
  });
  struct Case {
    std::string target;
    std::string body;
  };
  // The message names the parameter at fault; the wildcard has no name and is reported as path.
  // The last case uses 0x7F, the control character that lies above the printable ASCII range.
  const std::vector<Case> cases = {
      {"/streams/a%00b/consumers/c", "stream must not contain control characters\n"},
      {"/streams/a/consumers/c%01", "consumer must not contain control characters\n"},
      {"/streams/a%0A/consumers/c", "stream must not contain control characters\n"},
      {"/files/x/y%7F", "path must not contain control characters\n"},
  };
  for (const Case& c : cases) {
    RecordingWriter w = Serve(root, "GET", c.target);
    EXPECT_EQ(w.Status(), 400) << c.target;
    EXPECT_EQ(w.body(), c.body) << c.target;
    EXPECT_EQ(w.Header().Get("Content-Type"), "text/plain; charset=utf-8") << c.target;
  }
  // This has to come before the valid request below, which sets the flag.
  EXPECT_FALSE(handled);
  // Escapes of other characters are names as before.
  EXPECT_EQ(Serve(root, "GET", "/streams/a%20b/consumers/%C3%A4").Status(), 200);
  // Proves that the handler can set the flag, so the earlier false was a real result.
  EXPECT_TRUE(handled);
}

// 405 needs a path that matches under some other method; /items matches no route at all and gives
// 404. The Allow values are expected as separate headers in the order of registration.
TEST(RouterTest, UnknownMethodAnswers405WithOneAllowHeaderPerMethod) {
  Router root;
  root.Get("/items/{id}", Named("get"));
  root.Put("/items/{id}", Named("put"));
  root.Delete("/items/{id}", Named("delete"));

  RecordingWriter w = Serve(root, "POST", "/items/7");
  EXPECT_EQ(w.Status(), 405);
  EXPECT_EQ(w.body(), "");
  EXPECT_EQ(w.headers().Values("Allow"), (std::vector<std::string>{"GET", "PUT", "DELETE"}));

  RecordingWriter not_found = Serve(root, "GET", "/items");
  EXPECT_EQ(not_found.Status(), 404);
  EXPECT_EQ(not_found.headers().Get("Content-Type"), "text/plain; charset=utf-8");
}

// Middleware that appends its name to a header, so the order shows.
httputil::Middleware Mark(std::string name) {
  // Returns a function that wraps the next handler. The mark is added before next runs, so the
  // outermost middleware comes first in the header.
  return [name](Handler next) -> Handler {
    return [name, next](ResponseWriter& w, Request& r) {
      w.Header().Add("X-Chain", name);
      next(w, r);
    };
  };
}

TEST(RouterTest, MiddlewareRunsInOrderAndRootMiddlewareAlsoForUnmatchedPaths) {
  Router root;
  root.Use(Mark("root1"));
  root.Use(Mark("root2"));
  root.Get("/plain", Named("plain"));
  root.Route("/api", [](Router& api) {
    // Registered before api.Use, so this route gets the root marks but not the api one: Use
    // affects only later registrations.
    api.Get("/before", Named("before"));
    api.Use(Mark("api"));
    api.Get("/after", Named("after"));
    api.Route("/sub", [](Router& sub) {
      sub.Use(Mark("sub"));
      sub.Get("/x", Named("x"));
    });
  });

  struct Case {
    std::string target;
    std::vector<std::string> chain;
  };
  // /nowhere has no route and still passes both root middlewares, so things like request ids and
  // access checks also apply to 404 answers.
  const std::vector<Case> cases = {
      {"/plain", {"root1", "root2"}},
      {"/nowhere", {"root1", "root2"}},
      {"/api/before", {"root1", "root2"}},
      {"/api/after", {"root1", "root2", "api"}},
      {"/api/sub/x", {"root1", "root2", "api", "sub"}},
  };
  for (const Case& c : cases) {
    RecordingWriter w = Serve(root, "GET", c.target);
    EXPECT_EQ(w.headers().Values("X-Chain"), c.chain) << c.target;
  }
}

TEST(RequestTest, QueryParametersAreDecoded) {
  // The query is split at the ampersands before decoding, so the escaped %26 becomes part of the
  // value instead of starting a new pair.
  Request r = MakeRequest("GET", "/x?search=a+b%26c&limit=10&limit=20&empty=&flag");
  EXPECT_EQ(r.Query("search"), "a b&c");
  EXPECT_EQ(r.Query("limit"), "10");
  EXPECT_EQ(r.QueryValues("limit"), (std::vector<std::string>{"10", "20"}));
  // A name with an empty value and a bare name both count as present; only a name that does not
  // occur gives nullopt.
  EXPECT_EQ(r.QueryValue("empty"), std::optional<std::string>(""));
  EXPECT_EQ(r.QueryValue("flag"), std::optional<std::string>(""));
  EXPECT_EQ(r.QueryValue("missing"), std::nullopt);
}

TEST(HeadersTest, NamesAreCaseInsensitiveAndMayRepeat) {
  httputil::Headers h;
  h.Add("Vary", "Origin");
  h.Add("vary", "Accept");
  EXPECT_EQ(h.Get("VARY"), "Origin");
  EXPECT_EQ(h.Values("Vary").size(), 2u);
  // Set replaces both earlier values, whatever the spelling of their names, while Get returns the
  // first of several.
  h.Set("VaRy", "x");
  EXPECT_EQ(h.Values("vary"), std::vector<std::string>{"x"});
  h.Del("vary");
  EXPECT_FALSE(h.Has("Vary"));
}

TEST(PercentDecodeTest, DecodesOnceAndKeepsInvalidEscapes) {
  // A plus sign stays as it is here; turning it into a space is a rule of query strings only. The
  // zero byte needs the length constructor, since a literal would end at it and compare as empty.
  const struct {
    std::string_view text;
    std::string decoded;
  } cases[] = {
      {"a%20b", "a b"},
      {"%2541", "%41"},
      {"a+b", "a+b"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"%00", std::string(1, '\0')},
      {"a b&c=d", "a b&c=d"},
      {"%zz%4", "%zz%4"},
      {"%zz%41", "%zz%41"},  // a text with an invalid escape is kept whole
      {"%", "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(httputil::PercentDecode(c.text), c.decoded) << c.text;
}

// One bad escape keeps the whole value raw, so even its plus sign is not turned into a space.
// Other pairs are decoded as usual, names included: %6B%65y is found as key.
TEST(RequestTest, QueryPairsWithInvalidEscapesKeepTheirText) {
  Request r = MakeRequest("GET", "/x?bad=%zz+1&good=%41+1&%6B%65y=v");
  EXPECT_EQ(r.Query("bad"), "%zz+1");
  EXPECT_EQ(r.Query("good"), "A 1");
  EXPECT_EQ(r.Query("key"), "v");
}

}  // namespace
}  // namespace zorv::server_test
