// ValidateAndUnmarshal over the whole ladder: YAML, schema, decoding,
// semantic checks and template compilation.
#include "testingclient/validation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/env.h"
#include "support/temp_dir.h"

namespace zorv::testingclient {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Feeds manifest texts through ValidateAndUnmarshal and checks which stage stops them and what the
// result still holds afterwards. A YAML failure clears is_yaml_parsable, schema and semantic
// failures add validation_errors, and a kind without a decoder sets general_error. Many tests
// start from this literal and change one spot with Replace, which looks for exact text, so a
// change of wording or indentation here also affects the edits further down. Paths flattens the
// errors for substring checks. The last test writes a decoded manifest back to text and validates
// it again.
constexpr const char* kPublish = R"(kind: Publish
version: manifest.testingclient.zorv/v1
metadata:
  name: orders
  description: publishes orders
  tags: [load]
spec:
  subject:
    fromString: orders.{{ rand_int_range(1, 5) }}
    parseAsTemplate: true
  count: 10
  sleepBetweenMessages: 10ms
  jetstream:
    enabled: true
    publishMode: async
    expectStream: ORDERS
    async:
      maxAckPending: 50
  headers:
    - key: X-Id
      value: "{{ rand_uuid_v4() }}"
    - key: X-Static
      value: fixed
      disabled: true
  data:
    fromString: '{"id": 1}'
)";

// Puts a space after each path, the last one included, so a test can search for a path plus a
// space and match its end. "/spec/subject " is then not found in "/spec/subject/fromString ". The
// start is not anchored.
std::string Paths(const ValidateAndUnmarshalResult& result) {
  std::string paths;
  for (const auto& error : result.validation_errors) paths += error.path + " ";
  return paths;
}

TEST(ValidateAndUnmarshal, CleanPublishManifestDecodesAndCompiles) {
  auto result = ValidateAndUnmarshal(platform::Env::Default(), kPublish, "/collection");
  // The streamed part runs only when the assertion fails. That matters because Error() is empty on
  // a clean result, as checked further down, and must not be dereferenced then.
  ASSERT_TRUE(result.is_manifest_parsable) << result.Error()->message();
  ASSERT_TRUE(result.is_yaml_parsable);
  // ASSERT rather than EXPECT, because the lines below dereference the manifest and its spec.
  ASSERT_NE(result.manifest, nullptr);
  const PublishSpec* spec = result.manifest->publish();
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->count, 10);
  // kPublish has no flush key, so this value is a default filled in during decoding.
  EXPECT_EQ(spec->flush, "afterEach");
  EXPECT_EQ(spec->jetstream->async->max_ack_pending, 50);
  ASSERT_EQ(spec->headers.size(), 2u);
  // A disabled header is compiled too.
  EXPECT_NE(spec->headers[1].compiled_value, nullptr);
  EXPECT_EQ(*spec->headers[1].compiled_value->Execute({}), "fixed");
  ASSERT_NE(spec->subject.compiled_from_string, nullptr);
  // The number after the dot is random, so only the fixed prefix can be compared.
  EXPECT_THAT(*spec->subject.compiled_from_string->Execute({}), HasSubstr("orders."));
  // The data block does not set parseAsTemplate, yet its text is compiled too. Without any action
  // in it, the template renders to the text itself.
  EXPECT_EQ(*spec->data.compiled_from_string->Execute({}), R"({"id": 1})");
  EXPECT_FALSE(result.Error().has_value());
  EXPECT_TRUE(result.GetManifest().ok());
  EXPECT_EQ(result.content, kPublish);
}

// Publish is covered by the test above; these are the other two kinds that decode. The folder
// argument can stay empty because neither text refers to a file.
TEST(ValidateAndUnmarshal, EachDecodableKindValidates) {
  const std::string request = R"(kind: Request
version: manifest.testingclient.zorv/v1
metadata: {name: ask}
spec:
  subject: {fromString: svc.time}
  timeout: 1s
  data: {fromString: hello}
)";
  const std::string subscribe = R"(kind: Subscribe
version: manifest.testingclient.zorv/v1
metadata: {name: listen}
spec:
  subject: {fromString: orders.created}
  queue: workers
  maxMessages: 5
)";
  for (const std::string& text : {request, subscribe}) {
    auto result = ValidateAndUnmarshal(platform::Env::Default(), text, "");
    EXPECT_TRUE(result.is_manifest_parsable) << text << result.Error()->message();
  }
}

TEST(ValidateAndUnmarshal, ResultJsonKeepsKeyOrderAndOmitsEmpty) {
  auto result = ValidateAndUnmarshal(platform::Env::Default(), kPublish, "");
  auto json = ValidationResultToJson(result);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // ElementsAre demands exactly these keys in this order, so an error field written out while
  // empty would fail here.
  EXPECT_THAT(keys, ElementsAre("is_yaml_parsable", "is_manifest_parsable", "manifest", "content"));
  std::vector<std::string> spec_keys;
  for (const auto& [key, value] : json["manifest"]["spec"].items()) spec_keys.push_back(key);
  // flush stands between jetstream and headers although the text never mentions it. The defaulted
  // value is written out, and the order comes from the writer, not from the input.
  EXPECT_THAT(spec_keys,
              ElementsAre("subject", "count", "sleepBetweenMessages", "jetstream", "flush", "headers", "data"));
}

TEST(ValidateAndUnmarshal, NotYaml) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // Adjacent literals join into one text. In the alias case, a holds 10 items, b 100, c 1,000 and
  // so on up to h with 100,000,000, from a few hundred bytes of input, so it has to be refused
  // instead of expanded. The last case opens 100 lists against a limit of 64. A repeated key
  // counts as a YAML error, so the schema never sees it.
  const Case cases[] = {
      {"syntax", "kind: [Publish\n", "invalid YAML: yaml: line"},
      {"duplicate key", "kind: Publish\nkind: Request\n", "already defined"},
      {"billion laughs",
       "a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
       "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
       "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
       "g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]\nh: [*g, *g, *g, *g, *g, *g, *g, *g, *g, *g]\n",
       "aliases nested without bound"},
      {"too deep", std::string(100, '[') + std::string(100, ']'), "nesting deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    auto result = ValidateAndUnmarshal(platform::Env::Default(), c.text, "");
    EXPECT_FALSE(result.is_yaml_parsable) << c.name;
    EXPECT_THAT(result.yaml_parse_error, HasSubstr(c.error)) << c.name;
    EXPECT_EQ(result.manifest, nullptr) << c.name;
    // The input is kept in the result even when nothing could be parsed from it.
    EXPECT_EQ(result.content, c.text) << c.name;
  }
}

TEST(ValidateAndUnmarshal, EmptyTextFailsTheSchemaAtTheRoot) {
  auto result = ValidateAndUnmarshal(platform::Env::Default(), "", "");
  // An empty text is a valid YAML document without content, so the first stage passes and the
  // schema is what rejects it. An error on the document itself has the path "#".
  EXPECT_TRUE(result.is_yaml_parsable);
  EXPECT_FALSE(result.is_manifest_parsable);
  ASSERT_FALSE(result.validation_errors.empty());
  EXPECT_EQ(result.validation_errors[0].path, "#");
}

// Changes only the first occurrence. If the text is not found, the test is marked as failed and
// the input comes back unchanged, so an outdated edit shows up here. ASSERT macros cannot be used
// in a function that returns a value, hence EXPECT plus the explicit check.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ValidateAndUnmarshal, SchemaRulesFailAtTheirPaths) {
  struct Case {
    std::string from, to, path;
  };
  // Each entry makes one edit that breaks one rule. An absent key has no path of its own, so the
  // error sits on the mapping that lacks it: dropping enabled reports /spec/jetstream, and kex in
  // place of key reports /spec/headers/0. For data, both an empty mapping and one with two sources
  // fail, so exactly one source is required. Durations need a unit with no space before it: 10ms
  // passes, 10 and "10 ms" do not.
  const Case cases[] = {
      {"kind: Publish", "kind: Publishing", "/kind"},
      {"version: manifest.testingclient.zorv/v1", "version: v2", "/version"},
      {"  name: orders\n", "  name: \"\"\n", "/metadata/name"},
      {"tags: [load]", "tags: [\"\"]", "/metadata/tags/0"},
      {"  count: 10", "  count: 0", "/spec/count"},
      {"  count: 10", "  count: ten", "/spec/count"},
      {"sleepBetweenMessages: 10ms", "sleepBetweenMessages: 10", "/spec/sleepBetweenMessages"},
      {"sleepBetweenMessages: 10ms", "sleepBetweenMessages: 10 ms", "/spec/sleepBetweenMessages"},
      {"publishMode: async", "publishMode: later", "/spec/jetstream/publishMode"},
      {"expectStream: ORDERS", "expectStream: \"\"", "/spec/jetstream/expectStream"},
      {"maxAckPending: 50", "maxAckPending: 0", "/spec/jetstream/async/maxAckPending"},
      {"    enabled: true\n", "", "/spec/jetstream"},
      {"    - key: X-Id\n", "    - kex: X-Id\n", "/spec/headers/0"},
      {"  data:\n    fromString: '{\"id\": 1}'\n", "  data: {}\n", "/spec/data"},
      {"  data:\n    fromString: '{\"id\": 1}'\n", "  data: {fromString: a, fromFile: b}\n", "/spec/data"},
      {"  subject:\n    fromString: orders.{{ rand_int_range(1, 5) }}\n    parseAsTemplate: true\n",
       "  subject: orders\n", "/spec/subject"},
      {"flush: afterEach", "flush: never", "/spec/flush"},
  };
  // kPublish has no flush line, so one with a valid value is added first; otherwise the flush case
  // would find nothing to replace.
  const std::string base =
      Replace(kPublish, "  sleepBetweenMessages: 10ms\n", "  sleepBetweenMessages: 10ms\n  flush: afterEach\n");
  for (const Case& c : cases) {
    const std::string text = Replace(base, c.from, c.to);
    auto result = ValidateAndUnmarshal(platform::Env::Default(), text, "");
    EXPECT_FALSE(result.is_manifest_parsable) << c.path;
    EXPECT_THAT(Paths(result), HasSubstr(c.path + " ")) << c.to << "\n" << Paths(result);
  }
  // An empty subject text is fine once it is a template.
  auto templated =
      ValidateAndUnmarshal(platform::Env::Default(),
                           Replace(kPublish, "fromString: orders.{{ rand_int_range(1, 5) }}", "fromString: \"\""), "");
  // Looks only for the slash form of the path, which schema errors use. The subject keeps
  // parseAsTemplate: true from kPublish, and that is what makes the empty text acceptable.
  EXPECT_THAT(Paths(templated), ::testing::Not(HasSubstr("/spec/subject")));
}

TEST(ValidateAndUnmarshal, CountOfZeroGivesOneEntryAndStillDecodes) {
  auto result = ValidateAndUnmarshal(platform::Env::Default(), Replace(kPublish, "count: 10", "count: 0"), "");
  ASSERT_EQ(result.validation_errors.size(), 1u) << Paths(result);
  EXPECT_EQ(result.validation_errors[0].path, "/spec/count");
  // Decoding goes ahead despite the schema error, so a non-null manifest does not mean a valid
  // one. Callers have to look at the errors as well.
  ASSERT_NE(result.manifest, nullptr);
  EXPECT_EQ(result.manifest->kind, "Publish");
  EXPECT_EQ(result.manifest->publish()->count, 0);
}

TEST(ValidateAndUnmarshal, SchemaOnlyKindsPassTheSchemaButDoNotDecode) {
  struct Case {
    const char* kind;
    const char* spec;
  };
  const Case cases[] = {
      {"Flow", "steps:\n    - name: first\n      kind: Ref\n      spec: {path: other.yaml}\n"},
      {"Reply", "subject: svc.*\n  response: {data: {fromString: pong}}\n"},
      {"PullConsumer", "stream: ORDERS\n  type: Ephemeral\n  maxBatch: 10\n  ackWait: 5s\n"},
      {"PurgeStreams", "streams: [A, B]\n"},
      {"RecreateConsumers", "stream: ORDERS\n  allConsumers: true\n"},
      {"DeleteStreamMessages", "stream: ORDERS\n  sequences: [1, 2]\n"},
  };
  for (const Case& c : cases) {
    // The prefix ends with two spaces that indent only the first line of the spec; later lines
    // carry their own indentation inside the case text.
    const std::string text = std::string("kind: ") + c.kind +
                             "\nversion: manifest.testingclient.zorv/v1\nmetadata: {name: x}\nspec:\n  " + c.spec;
    auto result = ValidateAndUnmarshal(platform::Env::Default(), text, "");
    EXPECT_TRUE(result.validation_errors.empty()) << c.kind << Paths(result) << result.Error()->message();
    // These kinds have no decoder, so a text that satisfies the schema still gives no manifest.
    // The reason appears in general_error, while validation_errors stays empty.
    EXPECT_EQ(result.manifest, nullptr) << c.kind;
    EXPECT_EQ(result.general_error,
              "failed to unmarshal config after schema validation: "
              "unrecognized config kind for spec decoding: \"" +
                  std::string(c.kind) + "\"");
  }
}

TEST(ValidateAndUnmarshal, SchemaOnlyKindRulesFail) {
  struct Case {
    const char* kind;
    const char* spec;
    const char* path;
  };
  // Several entries are near twins of the accepted ones above: step name "First" against "first",
  // a .json path against .yaml, Durable against Ephemeral, sequence 0 against 1 and 2.
  const Case cases[] = {
      {"Flow", "steps:\n    - name: First\n      kind: Publish\n      spec: {}\n", "/spec/steps/0/name"},
      {"Flow", "steps:\n    - name: a\n      kind: Ref\n      spec: {path: other.json}\n", "/spec/steps/0/spec/path"},
      {"PullConsumer", "stream: S\n  type: Durable\n", "/spec/type"},
      {"PurgeStreams", "stream: A\n  streamPattern: B\n", "#"},
      {"RecreateConsumers", "stream: S\n  allConsumers: false\n", "/spec/allConsumers"},
      {"DeleteStreamMessages", "stream: S\n  sequence: 0\n", "/spec/sequence"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("kind: ") + c.kind +
                             "\nversion: manifest.testingclient.zorv/v1\nmetadata: {name: x}\nspec:\n  " + c.spec;
    auto result = ValidateAndUnmarshal(platform::Env::Default(), text, "");
    EXPECT_FALSE(result.is_manifest_parsable) << c.kind;
    // "#" marks a case whose path is not compared; for it, the test only requires that some error
    // was reported.
    if (std::string(c.path) != "#")
      EXPECT_THAT(Paths(result), HasSubstr(std::string(c.path) + " ")) << c.kind << Paths(result);
    EXPECT_FALSE(result.validation_errors.empty()) << c.kind;
  }
}

TEST(ValidateAndUnmarshal, SubscribeSubjectForms) {
  // Ends right after "spec:", so each text below appends its own indented subject line.
  const std::string base = "kind: Subscribe\nversion: manifest.testingclient.zorv/v1\nmetadata: {name: x}\nspec:\n";
  // A plain text passes the schema but does not decode.
  auto plain = ValidateAndUnmarshal(platform::Env::Default(), base + "  subject: orders.created\n", "");
  EXPECT_EQ(plain.manifest, nullptr);
  EXPECT_THAT(plain.general_error, HasSubstr("failed to decode Subscribe spec"));
  // A wildcard in a mapping passes the schema and fails the semantic check.
  auto wildcard = ValidateAndUnmarshal(platform::Env::Default(), base + "  subject: {fromString: orders.*}\n", "");
  ASSERT_EQ(wildcard.validation_errors.size(), 1u) << Paths(wildcard);
  // Semantic errors use dotted paths without a leading slash, while schema errors use slashes. The
  // notation therefore tells which stage refused the text.
  EXPECT_EQ(wildcard.validation_errors[0].path, "spec.subject.fromString");
  EXPECT_EQ(wildcard.validation_errors[0].messages[0],
            "Invalid NATS subject: \"orders.*\" does not match NATS subject pattern");
  // A failed semantic check leaves the decoded manifest in place.
  ASSERT_NE(wildcard.manifest, nullptr);
  // No control character is part of a subject, a NUL included.
  for (const char* escaped : {"\\x01", "\\0", "\\x7f"}) {
    auto control = ValidateAndUnmarshal(platform::Env::Default(),
                                        base + "  subject: {fromString: \"orders" + escaped + "new\"}\n", "");
    ASSERT_EQ(control.validation_errors.size(), 1u) << escaped << Paths(control);
    EXPECT_EQ(control.validation_errors[0].path, "spec.subject.fromString") << escaped;
  }
  // A text longer than a pattern may check is refused, not matched.
  auto overlong = ValidateAndUnmarshal(platform::Env::Default(),
                                       base + "  subject: {fromString: " + std::string(200000, 'a') + "}\n", "");
  // The slash form shows that the schema stage refuses it, before any subject check on the decoded
  // manifest.
  EXPECT_THAT(Paths(overlong), HasSubstr("/spec/subject/fromString "));
  // Also inside lists, and never for texts no pattern checks.
  const std::string pull =
      "kind: PullConsumer\nversion: manifest.testingclient.zorv/v1\nmetadata: {name: x}\n"
      "spec:\n  stream: S\n  type: Ephemeral\n  filterSubjects:\n    - fromString: ";
  auto in_list = ValidateAndUnmarshal(platform::Env::Default(), pull + std::string(200000, 'a') + "\n", "");
  EXPECT_THAT(Paths(in_list), HasSubstr("/spec/filterSubjects/0/fromString "));
  // Same length as the refused subjects, but a Publish payload has no pattern to match, so size
  // alone is no error.
  auto long_payload = ValidateAndUnmarshal(
      platform::Env::Default(),
      Replace(kPublish, "fromString: '{\"id\": 1}'", "fromString: " + std::string(200000, 'a')), "");
  EXPECT_TRUE(long_payload.is_manifest_parsable) << Paths(long_payload);
}

TEST(ValidateAndUnmarshal, SemanticChecks) {
  // Serves as the collection folder for the cases below and contains only payload.json, so
  // missing.json is certain not to exist in it.
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.Join("payload.json"), "{}");
  const std::string request =
      "kind: Request\nversion: manifest.testingclient.zorv/v1\nmetadata: {name: x}\nspec:\n"
      "  subject: {fromString: svc.time}\n  timeout: 1s\n";
  struct Case {
    std::string data;
    std::string path;
    std::string message;  // "" for no error
  };
  // For fromFile, leaving out parseAsTemplate counts as on, so the cases that expect a path check
  // switch it off explicitly.
  const Case cases[] = {
      {"  data: {fromFile: payload.json, parseAsTemplate: false}\n", "", ""},
      {"  data: {fromFile: missing.json, parseAsTemplate: false}\n", "spec.data.fromFile",
       "path does not exist: " + dir.Join("missing.json")},
      // The path is a template: nothing is looked up.
      {"  data: {fromFile: missing.json}\n", "", ""},
      {"  data: {fromFile: ../outside.json, parseAsTemplate: false}\n", "spec.data.fromFile",
       "path \"../outside.json\" leads outside the collection folder"},
      {"  data: {fromFile: /etc/passwd, parseAsTemplate: false}\n", "spec.data.fromFile",
       "path \"/etc/passwd\" is absolute; paths must be relative to the collection folder"},
  };
  for (const Case& c : cases) {
    auto result = ValidateAndUnmarshal(platform::Env::Default(), request + c.data, dir.path());
    if (c.message.empty()) {
      EXPECT_TRUE(result.is_manifest_parsable) << c.data << Paths(result);
      continue;
    }
    // Exactly one error: a path that is absolute or leaves the folder is reported for that alone,
    // with no second entry saying that the file does not exist.
    ASSERT_EQ(result.validation_errors.size(), 1u) << c.data << Paths(result);
    EXPECT_EQ(result.validation_errors[0].path, c.path);
    EXPECT_EQ(result.validation_errors[0].messages[0], c.message);
  }
}

TEST(ValidateAndUnmarshal, TemplateErrorIsLocatedAtItsYamlLine) {
  const std::string text = R"(kind: Publish
version: manifest.testingclient.zorv/v1
metadata:
  name: broken
spec:
  subject:
    fromString: orders
  headers:
    - key: X-Count
      value: "5"
  data:
    fromString: |
      first line
      {{ if .x }
)";
  auto result = ValidateAndUnmarshal(platform::Env::Default(), text, "");
  ASSERT_EQ(result.validation_errors.size(), 1u) << Paths(result);
  EXPECT_EQ(result.validation_errors[0].path, "$.spec.data.fromString");
  EXPECT_THAT(result.validation_errors[0].messages[0],
              ::testing::StartsWith("at \"$.spec.data.fromString\" (line 12): template error in line 2: "));
  ASSERT_NE(result.manifest, nullptr);
  // One broken template does not stop the others from being compiled. The quotes keep 5 a string
  // in YAML.
  EXPECT_EQ(*result.manifest->publish()->headers[0].compiled_value->Execute({}), "5");
}

TEST(ValidateAndUnmarshal, CommentWithoutActionsIsText) {
  auto result = ValidateAndUnmarshal(platform::Env::Default(),
                                     Replace(kPublish, "fromString: '{\"id\": 1}'", "fromString: 'a {* note'"), "");
  ASSERT_TRUE(result.is_manifest_parsable) << Paths(result);
  // The text opens "{*" without closing it, but contains no "{{", so it is rendered unchanged
  // instead of failing as an unfinished comment.
  EXPECT_EQ(*result.manifest->publish()->data.compiled_from_string->Execute({}), "a {* note");
}

TEST(ValidateAndUnmarshal, SameTextTwiceGivesEqualResults) {
  auto first = ValidationResultToJson(ValidateAndUnmarshal(platform::Env::Default(), kPublish, ""));
  auto second = ValidationResultToJson(ValidateAndUnmarshal(platform::Env::Default(), kPublish, ""));
  // The JSON must hold the template source rather than rendered values, because a rendered
  // rand_uuid_v4 header would differ between the two runs.
  EXPECT_EQ(first, second);
}

TEST(RewrittenManifestText, ReadsBackAsTheSameManifest) {
  // Removes the whole line including its newline, so the key is absent rather than empty and count
  // keeps its decoded default.
  const std::string without_count = Replace(kPublish, "  count: 10\n", "");
  auto result = ValidateAndUnmarshal(platform::Env::Default(), without_count, "");
  ASSERT_TRUE(result.is_manifest_parsable);
  auto written = RewrittenManifestText(result);
  ASSERT_TRUE(written.has_value());
  // "count: 0" would fail the schema on the next read.
  EXPECT_THAT(*written, ::testing::Not(HasSubstr("count:")));
  auto again = ValidateAndUnmarshal(platform::Env::Default(), *written, "");
  ASSERT_TRUE(again.is_manifest_parsable) << *written;
  // Compared as JSON because the two manifests are separate objects behind pointers.
  EXPECT_EQ(ManifestToJson(*again.manifest), ManifestToJson(*result.manifest));

  // Texts YAML cannot carry unchanged, and unclean results, are not rewritten.
  auto invalid_utf8 =
      ValidateAndUnmarshal(platform::Env::Default(), Replace(kPublish, "'{\"id\": 1}'", "\"a\xff\""), "");
  // The byte 0xFF never occurs in valid UTF-8. Validation accepts it in a payload, but rewriting
  // returns nothing instead of a text that would read back differently, so callers must handle an
  // empty result even for a parsable manifest.
  ASSERT_TRUE(invalid_utf8.is_manifest_parsable) << Paths(invalid_utf8);
  EXPECT_FALSE(RewrittenManifestText(invalid_utf8).has_value());
  EXPECT_FALSE(
      RewrittenManifestText(ValidateAndUnmarshal(platform::Env::Default(), "kind: Publish\n", "")).has_value());
}

}  // namespace
}  // namespace zorv::testingclient
