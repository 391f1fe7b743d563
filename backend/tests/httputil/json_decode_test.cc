// The one decoder of request bodies: the key case rule, null as absent and
// the one form of type errors.
#include "httputil/json_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/recording_writer.h"

namespace zorv::httputil {
namespace {

using Json = nlohmann::ordered_json;

// Has one field for each reader of the decoder that DecodeSample tries. The initial values are
// what remains when a key is absent or null.
struct Sample {
  std::string name;
  bool flag = false;
  int64_t count = 0;
  std::string inner_text;
  std::vector<std::string> tags;
};

// The readers return no error of their own here: the decoder remembers the first one, and a single
// look at its status at the end is enough. The argument before the target is the path of the
// enclosing object, so "inner" and "text" are reported as inner.text.
base::Result<Sample> DecodeSample(const Json& body) {
  JsonDecoder d;
  Sample s;
  // A null body leaves the sample untouched without an error, whereas an array or a number leaves
  // an error in the decoder.
  if (d.IsObject(body, "sample")) {
    d.String(body, "name", "", s.name);
    d.Bool(body, "flag", "", s.flag);
    d.Int64(body, "count", "", s.count);
    // The object is optional, so its pointer is tested before its fields are read.
    if (const Json* inner = d.Object(body, "inner", "")) d.String(*inner, "text", "inner", s.inner_text);
    d.StringList(body, "tags", "", s.tags);
  }
  if (!d.status().ok()) return d.status().error();
  return s;
}

TEST(JsonDecodeTest, KeysMatchExactlyFirstThenWithoutRegardToCase) {
  struct Case {
    const char* body;
    const char* name;
  };
  // An exact key wins even when a variant stands before it, as in the third case. Among variants
  // alone the first in the body counts, which is why "b" beats "c"; this relies on ordered_json
  // keeping the order of the text.
  const Case cases[] = {
      {R"({"name":"a"})", "a"},
      {R"({"NAME":"a"})", "a"},
      {R"({"Name":"b","name":"a"})", "a"},
      {R"({"NaMe":"b","nAmE":"c"})", "b"},
      {R"({"name":null})", ""},
      {R"({"other":"x"})", ""},
      {"null", ""},
  };
  for (const Case& c : cases) {
    auto decoded = DecodeSample(Json::parse(c.body));
    ASSERT_TRUE(decoded.ok()) << c.body;
    EXPECT_EQ(decoded->name, c.name) << c.body;
  }
}

TEST(JsonDecodeTest, ListsOfTextsAreReadInOrder) {
  auto decoded = DecodeSample(Json::parse(R"({"tags":["b","a"]})"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->tags, (std::vector<std::string>{"b", "a"}));
  // A null list is no error and reads like an absent one.
  EXPECT_TRUE(DecodeSample(Json::parse(R"({"tags":null})"))->tags.empty());
}

TEST(JsonDecodeTest, TypeErrorsHaveOneForm) {
  struct Case {
    const char* body;
    const char* error;
  };
  // 1.5 is refused, not cut to 1. 18446744073709551615 is an integer but exceeds the largest
  // int64_t, 9223372036854775807, and has its own message. Paths use the decoder's spelling, so
  // "Inner" and "TEXT" are reported as inner.text, and list positions count from 0. With two bad
  // fields, the one read first is reported.
  const Case cases[] = {
      {"[1]", "cannot decode sample: expected object, got array"},
      {"7", "cannot decode sample: expected object, got number"},
      {R"({"name":5})", "cannot decode name: expected string, got number"},
      {R"({"flag":"yes"})", "cannot decode flag: expected boolean, got string"},
      {R"({"count":1.5})", "cannot decode count: expected integer, got number"},
      {R"({"count":18446744073709551615})", "cannot decode count: expected 64-bit integer, got number"},
      {R"({"inner":[]})", "cannot decode inner: expected object, got array"},
      {R"({"Inner":{"TEXT":false}})", "cannot decode inner.text: expected string, got boolean"},
      {R"({"name":1,"flag":"x"})", "cannot decode name: expected string, got number"},
      {R"({"tags":"a"})", "cannot decode tags: expected array, got string"},
      {R"({"tags":["a",2]})", "cannot decode tags[1]: expected string, got number"},
  };
  for (const Case& c : cases) {
    auto decoded = DecodeSample(Json::parse(c.body));
    ASSERT_FALSE(decoded.ok()) << c.body;
    EXPECT_EQ(decoded.error().message(), c.error) << c.body;
  }
}

TEST(JsonDecodeTest, NamesRefuseControlCharactersAndFreeTextTakesThem) {
  struct Case {
    // Holds a built value, not JSON text, because the parser refuses raw control characters inside
    // a string.
    Json body;
    const char* error;
  };
  // Texts with a NUL are given with their length, since a plain literal would end there: "a\0b"
  // needs the 3. Tab, line feed and 0x7f count as control characters too, and nested fields and
  // list items are checked like top-level ones.
  const Case cases[] = {
      {{{"name", std::string("a\0b", 3)}}, "name must not contain control characters"},
      {{{"name", "a\x01"}}, "name must not contain control characters"},
      {{{"name", "line\nbreak"}}, "name must not contain control characters"},
      {{{"name", "tab\t"}}, "name must not contain control characters"},
      {{{"name", "del\x7f"}}, "name must not contain control characters"},
      {{{"inner", {{"text", std::string("\0", 1)}}}}, "inner.text must not contain control characters"},
      {{{"tags", {"a", "b\x1f"}}}, "tags[1] must not contain control characters"},
  };
  for (const Case& c : cases) {
    auto decoded = DecodeSample(c.body);
    ASSERT_FALSE(decoded.ok()) << c.body.dump();
    EXPECT_EQ(decoded.error().message(), c.error) << c.body.dump();
    EXPECT_EQ(decoded.error().kind(), base::ErrorKind::kInvalidArgument) << c.body.dump();
  }
  // Text beyond ASCII is no control character.
  EXPECT_EQ(DecodeSample(Json{{"name", "Grüße ✓"}})->name, "Grüße ✓");

  JsonDecoder d;
  std::string description;
  // FreeText accepts what String refuses above. The literal has 19 characters, and the length 20
  // takes in its terminator as well, so the text ends in two NULs and both must survive.
  d.FreeText(Json{{"description", std::string("line one\nline two\t\0", 20)}}, "description", "", description);
  ASSERT_TRUE(d.status().ok());
  EXPECT_EQ(description, std::string("line one\nline two\t\0", 20));
}

TEST(JsonDecodeTest, DecodeBodyAnswers400InPlainTextForUnreadableAndMistypedBodies) {
  struct Case {
    const char* body;
    const char* answer;
  };
  // An empty body and one that is cut short have different texts. 1e400 is beyond the range of a
  // double, so the parser fails before the decoder sees "count".
  const Case cases[] = {
      {"", "EOF\n"},
      {"{", "unexpected EOF\n"},
      {R"({"name":true})", "cannot decode name: expected string, got boolean\n"},
      {R"({"name":"n","count":1e400})", "number overflow parsing '1e400'\n"},
  };
  for (const Case& c : cases) {
    // A new writer for each case, so that no status or body is left over from the one before.
    testsupport::RecordingWriter w;
    Request r = testsupport::MakeRequest("PUT", "/x");
    r.body = c.body;
    auto decoded = DecodeBody(w, r, DecodeSample);
    EXPECT_FALSE(decoded.ok()) << c.body;
    EXPECT_EQ(w.Status(), 400) << c.body;
    EXPECT_EQ(w.body(), c.answer) << c.body;
    EXPECT_EQ(w.headers().Get("Content-Type"), "text/plain; charset=utf-8");
  }
  testsupport::RecordingWriter w;
  Request r = testsupport::MakeRequest("PUT", "/x");
  r.body = R"({"name":"n","count":3} trailing)";
  auto decoded = DecodeBody(w, r, DecodeSample);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->count, 3);
  // Status 0 means that nothing was written: after a success the response is still the caller's to
  // send.
  EXPECT_EQ(w.Status(), 0);
}

// For routes that answer an unreadable body their own way.
TEST(JsonDecodeTest, DecodeJSONBodyReturnsWhatDecodeBodyAnswers) {
  // The last body has two mistyped fields, so both functions must also agree on which error they
  // report.
  for (const char* body : {"", "{", R"({"name":true})", R"({"name":"n","count":1e400})", R"({"name":7,"count":[]})"}) {
    Request r = testsupport::MakeRequest("PUT", "/x");
    r.body = body;
    testsupport::RecordingWriter w;
    auto answered = DecodeBody(w, r, DecodeSample);
    auto decoded = DecodeJSONBody(r, DecodeSample);
    ASSERT_FALSE(decoded.ok()) << body;
    // The returned message has no line feed; DecodeBody adds it when it answers.
    EXPECT_EQ(decoded.error().message() + "\n", w.body()) << body;
    EXPECT_EQ(decoded.error().kind(), base::ErrorKind::kInvalidArgument) << body;
  }
  Request r = testsupport::MakeRequest("PUT", "/x");
  r.body = R"({"name":"n","count":3} trailing)";
  auto decoded = DecodeJSONBody(r, DecodeSample);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->count, 3);
}

TEST(JsonDecodeTest, DecodeBodyAnswers400WhenADecoderTripsOverTheJsonLibrary) {
  testsupport::RecordingWriter w;
  Request r = testsupport::MakeRequest("PUT", "/x");
  r.body = R"({"name":7})";
  // Reads without checking the type first, as a careless decoder would.
  auto decoded = DecodeBody(w, r, [](const nlohmann::ordered_json& body) -> base::Result<std::string> {
    // get throws the library's type error for a number. DecodeBody has to catch it, or the
    // exception would leave the handler without an answer.
    return body.at("name").get<std::string>();
  });
  EXPECT_FALSE(decoded.ok());
  EXPECT_EQ(w.Status(), 400);
  // The library starts its messages with an exception name in brackets; the answer leaves that out
  // and names the body instead.
  EXPECT_EQ(w.body(), "cannot decode body: type must be string, but is number\n");
}

}  // namespace
}  // namespace zorv::httputil
