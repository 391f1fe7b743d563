/*
 * Checks how httputil::Recoverer treats what a handler throws: ordinary faults become a 500 with a
 * JSON body, the abort signal passes through, and a normal answer is untouched. Each test wraps a
 * lambda and calls the result directly with a recording writer, so no router or server takes part.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "httputil/recoverer.h"
#include "support/recording_writer.h"

namespace zorv::server_test {
namespace {

using testsupport::MakeRequest;
using testsupport::RecordingWriter;

TEST(RecovererTest, EveryFaultAnswers500WithTheTechnicalErrorBody) {
  struct Case {
    std::string name;
    std::function<void()> fault;
    std::string error;
  };
  // C++ can throw values of any type, so a catch for std::exception alone would miss the last
  // three cases.
  const std::vector<Case> cases = {
      {"exception", [] { throw std::runtime_error("boom <1>"); }, "boom <1>"},
      {"string", [] { throw std::string("text fault"); }, "text fault"},
      {"c string", [] { throw "c text fault"; }, "c text fault"},
      // A fault that is neither an error nor a text still answers 500, not an
      // empty 200.
      {"integer", [] { throw 42; }, "unknown panic"},
  };
  for (const Case& c : cases) {
    // The lambda holds c by reference, which is valid because the handler is built and called
    // within the same pass of the loop.
    httputil::Handler handler = httputil::Recoverer(
        [&](httputil::ResponseWriter&, httputil::Request&) { c.fault(); });
    RecordingWriter w;
    httputil::Request r = MakeRequest("GET", "/");
    handler(w, r);
    EXPECT_EQ(w.Status(), 500) << c.name;
    EXPECT_EQ(w.headers().Get("Content-Type"), "application/json") << c.name;
    auto body = nlohmann::ordered_json::parse(w.body());
    EXPECT_EQ(body["type"], "TECHNICAL_ERROR") << c.name;
    EXPECT_EQ(body["error"], c.error) << c.name;
    // The trace differs between builds and platforms, so the test only asks that there is one.
    EXPECT_FALSE(body["stacktrace"].get<std::string>().empty()) << c.name;
  }
}

TEST(RecovererTest, PassesTheServersAbortSignalOn) {
  httputil::Handler handler = httputil::Recoverer(
      [](httputil::ResponseWriter&, httputil::Request&) { throw httputil::AbortResponse{}; });
  RecordingWriter w;
  httputil::Request r = MakeRequest("GET", "/");
  EXPECT_THROW(handler(w, r), httputil::AbortResponse);
  // Status 0 means that nothing was written: the recoverer must not begin a 500 before it passes
  // the signal on.
  EXPECT_EQ(w.Status(), 0);
}

TEST(RecovererTest, LeavesNormalAnswersAlone) {
  httputil::Handler handler = httputil::Recoverer(
      [](httputil::ResponseWriter& w, httputil::Request&) { w.Write("fine"); });
  RecordingWriter w;
  httputil::Request r = MakeRequest("GET", "/");
  handler(w, r);
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.body(), "fine");
}

}  // namespace
}  // namespace zorv::server_test
