// feature::Bind, the one way features make route handlers from functions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "feature/routes.h"
#include "support/recording_writer.h"

namespace zorv::feature {
namespace {

using httputil::Request;
using httputil::ResponseWriter;
using testsupport::MakeRequest;
using testsupport::RecordingWriter;

struct Counter {
  int calls = 0;
  void Count(ResponseWriter& w, Request& r) {
    ++calls;
    w.Write(r.method + " " + std::to_string(calls));
  }
};

// The writer and the request come last because a handler supplies them; Bind fills the parameters
// before them.
void Greet(const std::string& greeting, Counter& counter, ResponseWriter& w, Request&) {
  ++counter.calls;
  w.Write(greeting);
}

// Each call gets a writer of its own, so a count that goes up between two calls can only come from
// what the handler holds.
std::string Serve(const httputil::Handler& handler) {
  RecordingWriter w;
  Request r = MakeRequest("GET", "/");
  handler(w, r);
  return w.body();
}

TEST(BindTest, PassesBoundValuesBeforeTheRequest) {
  Counter counter;
  std::string greeting = "hello";
  httputil::Handler handler = Bind(Greet, greeting, std::ref(counter));
  greeting = "changed";  // copied when bound
  EXPECT_EQ(Serve(handler), "hello");
  EXPECT_EQ(Serve(handler), "hello");
  EXPECT_EQ(counter.calls, 2);  // std::ref: the caller's object
}

TEST(BindTest, MemberFunctionOfASharedObjectKeepsItAlive) {
  auto counter = std::make_shared<Counter>();
  // A weak pointer watches the object without keeping it alive itself.
  std::weak_ptr<Counter> watch = counter;
  httputil::Handler handler = Bind(&Counter::Count, counter);
  // From here on the handler's copy of the pointer is the only owner.
  counter.reset();
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(Serve(handler), "GET 1");
  EXPECT_EQ(Serve(handler), "GET 2");
  // Dropping the handler must free the object, which shows that no other copy was left behind.
  handler = nullptr;
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zorv::feature
