/*
 * Checks how handlers read a JSON body and how they answer, with a recording writer in place of a
 * connection. A failed read writes its own 400 as plain text, while a successful one writes
 * nothing and leaves the response to the caller. Normal answers are JSON with a line feed and no
 * HTML escapes; the typed error bodies escape HTML and have no line feed. The remaining tests pin
 * the status of each error kind and the rule for finding a field by name.
 */
#include "httputil/respond.h"

#include <cmath>

#include <gtest/gtest.h>

#include "support/recording_writer.h"
#include "httputil/json_fields.h"

namespace zorv::httputil {
namespace {

using testsupport::RecordingWriter;
using Json = nlohmann::ordered_json;

Request WithBody(std::string body) {
  Request r;
  r.method = "PUT";
  r.body = std::move(body);
  return r;
}

// The shared headers of plain-text answers. The nosniff header keeps a browser from treating the
// text, which can quote the request, as another type.
void ExpectPlainText(const RecordingWriter& w) {
  EXPECT_EQ(w.headers().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.headers().Get("X-Content-Type-Options"), "nosniff");
}

TEST(ReadJSONTest, EmptyBodyAnswers400EOF) {
  // A body of white space alone holds no value and counts as empty.
  for (const char* body : {"", "  \n"}) {
    RecordingWriter w;
    auto value = ReadJSON(w, WithBody(body));
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(w.Status(), 400);
    EXPECT_EQ(w.body(), "EOF\n");
    ExpectPlainText(w);
  }
}

TEST(ReadJSONTest, ReadsFirstValueAndIgnoresTrailingText) {
  RecordingWriter w;
  auto value = ReadJSON(w, WithBody(R"({"b":1,"a":[2]} trailing {garbage)"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->dump(), R"({"b":1,"a":[2]})");
  // Status 0 shows that the writer was not touched, so the caller can still choose the answer.
  EXPECT_EQ(w.Status(), 0);
}

TEST(ReadJSONTest, MalformedBodyAnswers400WithParserText) {
  // The last body is a 1 with 400 zeros and a fraction, far above the largest double of about
  // 1.8e308. Its message would repeat the whole number, so the text is left open.
  const struct {
    std::string body;
    const char* text;  // expected text, or "" for "any non-empty text"
  } cases[] = {{R"({"a":)", "unexpected EOF"},
               {"{x}", ""},
               {"nul", ""},
               // Numbers a double cannot hold: the parser reports them as out of range.
               {R"({"max_msgs":1e400})", "number overflow parsing '1e400'"},
               {R"([-1E+309])", "number overflow parsing '-1E+309'"},
               {"1" + std::string(400, '0') + ".5", ""}};
  for (const auto& c : cases) {
    RecordingWriter w;
    auto value = ReadJSON(w, WithBody(c.body));
    ASSERT_FALSE(value.ok()) << c.body;
    EXPECT_EQ(w.Status(), 400);
    ExpectPlainText(w);
    ASSERT_FALSE(w.body().empty());
    EXPECT_EQ(w.body().back(), '\n');
    // The caller gets the same message that was sent, only without the line feed.
    EXPECT_EQ(w.body(), value.error().message() + "\n");
    if (*c.text) {
      EXPECT_EQ(value.error().message(), c.text);
    }
  }
}

TEST(SendJSONTest, WritesUnescapedJsonWithLineFeed) {
  RecordingWriter w;
  SendJSONStatus(w, Json{{"text", "<b>&"}, {"n", 2.0}, {"list", nullptr}}, 201);
  EXPECT_EQ(w.Status(), 201);
  EXPECT_EQ(w.headers().Get("Content-Type"), "application/json");
  // 2.0 is written as 2, the keys keep their order, and null stays null.
  EXPECT_EQ(w.body(), "{\"text\":\"<b>&\",\"n\":2,\"list\":null}\n");
}

TEST(SendJSONTest, UnencodableValueAnswers500) {
  RecordingWriter w;
  // NaN has no JSON form. The failure must show before a status of 200 goes out, and the 500 must
  // still carry a body that parses.
  SendJSON(w, Json{{"ratio", std::nan("")}});
  EXPECT_EQ(w.Status(), 500);
  const Json body = Json::parse(w.body());
  EXPECT_EQ(body["type"], "TECHNICAL_ERROR");
}

TEST(ErrorBodyTest, TypesStatusesAndEscaping) {
  const base::Error error("bad <input> & more");
  const std::string escaped = R"("error":"bad \u003cinput\u003e \u0026 more")";
  {
    RecordingWriter w;
    SendTechnicalError(w, error);
    EXPECT_EQ(w.Status(), 500);
    EXPECT_EQ(w.body(), R"({"type":"TECHNICAL_ERROR",)" + escaped + "}");
  }
  {
    RecordingWriter w;
    SendValidationError(w, error);
    EXPECT_EQ(w.Status(), 400);
    EXPECT_EQ(w.body(), R"({"type":"VALIDATION_ERROR",)" + escaped + "}");
  }
  {
    RecordingWriter w;
    SendPanicError(w, error, "frame <1>");
    EXPECT_EQ(w.Status(), 500);
    EXPECT_EQ(w.headers().Get("Content-Type"), "application/json");
    // The stack trace is escaped like the message and follows it as a third field.
    EXPECT_EQ(w.body(), R"({"type":"TECHNICAL_ERROR",)" + escaped + R"(,"stacktrace":"frame \u003c1\u003e"})");
  }
}

// The statuses are part of the API: the web UI tells a missing record (404)
// from a refused input (400) and a failure (500).
TEST(HttpStatusTest, EachErrorKindAnswersWithOneStatus) {
  using base::ErrorKind;
  const struct {
    ErrorKind kind;
    int status;
  } cases[] = {
      {ErrorKind::kInternal, 500},
      {ErrorKind::kInvalidArgument, 400},
      {ErrorKind::kUnauthenticated, 401},
      {ErrorKind::kPermissionDenied, 403},
      {ErrorKind::kNotFound, 404},
      {ErrorKind::kAlreadyExists, 409},
      {ErrorKind::kFailedPrecondition, 412},
      {ErrorKind::kUnavailable, 503},
      {ErrorKind::kNoResponders, 503},
      {ErrorKind::kNotConnected, 503},
      {ErrorKind::kConnectionLost, 503},
      {ErrorKind::kTimeout, 504},
      {ErrorKind::kBadReply, 500},
      {ErrorKind::kClosed, 500},
      {ErrorKind::kDataLoss, 500},
      {ErrorKind::kCancelled, 500},
  };
  // The number of the kind is printed because the status alone would not tell which of several 503
  // or 500 rows failed.
  for (const auto& c : cases) EXPECT_EQ(HttpStatus(c.kind), c.status) << static_cast<int>(c.kind);
}

TEST(SendPlainErrorTest, TextWithLineFeed) {
  RecordingWriter w;
  // The error kind chooses the status; the text is sent as it is, with a line feed added.
  SendPlainError(w, "key is not valid", base::ErrorKind::kInternal);
  EXPECT_EQ(w.Status(), 500);
  EXPECT_EQ(w.body(), "key is not valid\n");
  ExpectPlainText(w);
}

TEST(FindFieldTest, ExactMatchWinsOtherwiseCaseIsIgnored) {
  // The variant "WINDOWS_shell" stands first on purpose: a search that took the first match
  // without regard to case would return "a".
  const Json body = Json::parse(R"({"WINDOWS_shell":"a","windows_shell":"b","Nsc":{"x":1}})");
  ASSERT_NE(FindField(body, "windows_shell"), nullptr);
  EXPECT_EQ(*FindField(body, "windows_shell"), "b");
  ASSERT_NE(FindField(body, "nsc"), nullptr);
  EXPECT_EQ((*FindField(body, "nsc"))["x"], 1);
  EXPECT_EQ(FindField(body, "missing"), nullptr);
  // A value that is not an object has no fields, so the answer is null and not an exception.
  EXPECT_EQ(FindField(Json::array(), "nsc"), nullptr);
}

}  // namespace
}  // namespace zorv::httputil
