// The configuration view, its conversions, the list search and the
// Terraform text: pure functions, no server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "httputil/respond.h"
#include "stream/config_dto.h"
#include "stream/dto.h"
#include "stream/internal_streams.h"
#include "stream/search.h"
#include "stream/service.h"
#include "stream/subject_token_names.h"
#include "stream/terraform.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Decodes a form's JSON text for the tests below. A decode error is recorded with EXPECT, since
// gtest's ASSERT macros need a function returning void, and an empty view is returned so the
// caller can carry on. Text that is not JSON at all throws from parse before the decoder sees it.
StreamConfigView View(const std::string& json) {
  auto view = DecodeStreamConfigView(OJson::parse(json));
  EXPECT_TRUE(view.ok()) << view.error().message();
  return view.ok() ? *view : StreamConfigView{};
}

// The first half reads server JSON into the view, the second turns a form into server JSON and
// back again.
TEST(StreamConfigViewTest, EnumerationsBothWays) {
  StreamConfigView v = StreamConfigToView(
      Json{{"name", "s"}, {"retention", "workqueue"}, {"storage", "memory"}, {"discard", "new"}, {"compression", "s2"}});
  EXPECT_EQ(v.retention, "workqueue");
  EXPECT_EQ(v.storage, "memory");
  EXPECT_EQ(v.discard, "new");
  EXPECT_EQ(v.compression, "s2");

  // The enumeration words are matched by exact case: "Interest" is not "interest", so it falls
  // back to "limits". Storage and discard are not given at all and come out as "file" and "old".
  // Compression "none" is expressed by leaving the key out, and the last check shows it stays out
  // after a trip back through the view.
  Json api = StreamConfigViewToAPIConfig(View(R"({"name":"s","retention":"Interest","compression":"none"})"));
  EXPECT_EQ(api["retention"], "limits");
  EXPECT_EQ(api["storage"], "file");
  EXPECT_EQ(api["discard"], "old");
  EXPECT_FALSE(api.contains("compression"));
  EXPECT_FALSE(StreamConfigViewToJSON(StreamConfigToView(api)).contains("compression"));
}

// The view keeps what the form gave; the server's form normalises it and
// leaves out what is unset or zero.
TEST(StreamConfigViewTest, TheViewAndTheServerFormDifferOnlyWhereTheServerNeedsIt) {
  // The fields get values on which the two conversions may disagree: words that are no known
  // enumeration value, and optionals that are set but hold false or zero. An optional holding
  // false is not the same as an unset one here, so assigning it matters.
  StreamConfigView v;
  v.name = "s";
  v.retention = "bogus";
  v.storage = "tape";
  v.discard = "new";
  v.republish = RePublishView{"", "out.>", false};
  v.discard_new_per_subject = false;
  v.allow_msg_ttl = true;
  v.compression = "zstd";
  v.consumer_limits.inactive_threshold = 0;
  v.consumer_limits.max_ack_pending = 5;
  v.subject_delete_marker_ttl = 0;
  v.persist_mode = "sync";

  // Set optionals are written even when false or zero, and unknown words pass through unchanged.
  // In republish the empty src and the false headers_only are left out, so just dest remains.
  // max_msg_size was never assigned and has no key, which is why it is tested with contains:
  // operator[] on a const JSON object requires the key to exist.
  const OJson view = StreamConfigViewToJSON(v);
  EXPECT_EQ(view["retention"], "bogus");
  EXPECT_EQ(view["storage"], "tape");
  EXPECT_FALSE(view.contains("max_msg_size"));
  EXPECT_EQ(view["republish"], OJson::parse(R"({"dest":"out.>"})"));
  EXPECT_EQ(view["discard_new_per_subject"], false);
  EXPECT_EQ(view["allow_msg_ttl"], true);
  EXPECT_EQ(view["compression"], "zstd");
  EXPECT_EQ(view["consumer_limits"], OJson::parse(R"({"inactive_threshold":0,"max_ack_pending":5})"));
  EXPECT_EQ(view["subject_delete_marker_ttl"], 0);
  EXPECT_EQ(view["persist_mode"], "sync");

  // The same view for the server: "bogus" and "tape" become the defaults, and the unknown
  // compression and persist mode vanish. Two keys go the other way and appear where the view had
  // none: max_msg_size as 0 and republish.src as an empty string. The 0 is not turned into -1 by
  // this conversion; TransformFormData does that.
  const Json api = StreamConfigViewToAPIConfig(v);
  EXPECT_EQ(api["retention"], "limits");
  EXPECT_EQ(api["storage"], "file");
  EXPECT_EQ(api["discard"], "new");
  EXPECT_EQ(api["max_msg_size"], 0);
  EXPECT_EQ(api["republish"], Json::parse(R"({"src":"","dest":"out.>"})"));
  EXPECT_FALSE(api.contains("discard_new_per_subject"));
  EXPECT_EQ(api["allow_msg_ttl"], true);
  EXPECT_FALSE(api.contains("compression"));
  EXPECT_EQ(api["consumer_limits"], Json::parse(R"({"max_ack_pending":5})"));
  EXPECT_FALSE(api.contains("subject_delete_marker_ttl"));
  EXPECT_FALSE(api.contains("persist_mode"));

  // With max_ack_pending unset, the zero inactive_threshold is the one limit left. The view still
  // shows it, but the server form drops zeros, which would leave an empty object, so the whole
  // consumer_limits key goes.
  v.consumer_limits.max_ack_pending.reset();
  EXPECT_EQ(StreamConfigViewToJSON(v)["consumer_limits"], OJson::parse(R"({"inactive_threshold":0})"));
  EXPECT_FALSE(StreamConfigViewToAPIConfig(v).contains("consumer_limits"));
}

// TransformFormData cleans up what a form submits: comma-separated text becomes a list and zero
// limits become unlimited.
TEST(StreamConfigViewTest, FormNormalisation) {
  // A subject list is split at commas when it has exactly one entry: "a, b ,,c" gives a, b and c,
  // with blanks trimmed and empty pieces dropped. With two entries, "a,b" is kept as one subject.
  // An entry of commas and blanks alone gives an empty list, not a list holding an empty subject.
  struct Case {
    std::vector<std::string> subjects;
    std::vector<std::string> want;
  } cases[] = {
      {{"a, b ,,c"}, {"a", "b", "c"}},
      {{"a,b", "c"}, {"a,b", "c"}},
      {{","}, {}},
      {{" , , "}, {}},
      {{"orders.>"}, {"orders.>"}},
  };
  for (const Case& c : cases) {
    StreamConfigView v;
    v.subjects = c.subjects;
    // The failure text reads the first subject, so each case must list at least one.
    EXPECT_EQ(TransformFormData(v).subjects, c.want) << c.subjects[0];
  }
  // max_consumers and max_msgs_per_subject are missing on purpose: an absent limit must end up
  // like one sent as 0. The single tag "x, y" goes through the same comma splitting as subjects.
  StreamConfigView v = View(R"({"name":"s","max_msgs":0,"max_age":0,"max_msg_size":0,"max_bytes":5,
                                "num_replicas":0,"compression":"none","placement":{"cluster":"c","tags":["x, y"]}})");
  StreamConfigView n = TransformFormData(v);
  // Zero turns into -1 for the count and size limits, while a real limit such as max_bytes 5 is
  // kept. max_age and num_replicas are not part of that rule and stay 0.
  EXPECT_EQ(n.max_msgs, -1);
  EXPECT_EQ(n.max_consumers, -1);
  EXPECT_EQ(n.max_msgs_per_subject, -1);
  EXPECT_EQ(n.max_msg_size, -1);
  EXPECT_EQ(n.max_bytes, 5);
  EXPECT_EQ(n.max_age, 0);
  EXPECT_EQ(n.num_replicas, 0);
  EXPECT_EQ(n.compression, "");
  EXPECT_EQ(n.placement->tags, (std::vector<std::string>{"x", "y"}));
}

TEST(StreamConfigViewTest, ViewKeysOrderAndOmissions) {
  // This object sorts its keys by name, while the view is an ordered_json that keeps insertion
  // order. The order checked below therefore comes from StreamConfigViewToJSON and not from how
  // the configuration is written here.
  Json config = {{"name", "s"},          {"subjects", {"a"}},   {"retention", "limits"},
                 {"max_consumers", -1},  {"max_msgs", -1},      {"max_bytes", -1},
                 {"max_age", 0},         {"max_msgs_per_subject", -1},
                 {"max_msg_size", -1},   {"storage", "file"},   {"discard", "old"},
                 {"num_replicas", 1},    {"duplicate_window", 120000000000},
                 {"sealed", false},      {"deny_delete", false}, {"deny_purge", false},
                 {"allow_rollup_hdrs", false}, {"allow_direct", false}, {"mirror_direct", false},
                 {"discard_new_per_subject", false},
                 {"consumer_limits", {{"inactive_threshold", 0}, {"max_ack_pending", 0}}}};
  OJson view = StreamConfigViewToJSON(StreamConfigToView(config));
  std::vector<std::string> keys;
  for (const auto& [key, value] : view.items()) keys.push_back(key);
  // Comparing vectors checks both the set of keys and their order, so a new view field must be
  // written at the intended position. discard_new_per_subject is false in the input and absent
  // here, whereas sealed, deny_delete and the other plain flags are written even when false.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "subjects", "retention", "max_consumers", "max_msgs_per_subject",
                                            "max_msgs", "max_bytes", "max_age", "max_msg_size", "storage", "discard",
                                            "num_replicas", "duplicate_window", "sealed", "deny_delete", "deny_purge",
                                            "allow_rollup_hdrs", "allow_direct", "mirror_direct", "consumer_limits"}));
  // Both limits are 0 in the server's configuration and are read as unset, yet the object itself
  // stays, empty. This differs from a view whose inactive_threshold was explicitly set to 0, which
  // shows that zero.
  EXPECT_EQ(view["consumer_limits"], OJson::object());
  config["discard_new_per_subject"] = true;
  EXPECT_EQ(StreamConfigViewToJSON(StreamConfigToView(config))["discard_new_per_subject"], true);
}

// The message names the path down to the offending element, such as subjects[1] or metadata.a, and
// uses the type name when the body itself is not an object. The numeric cases sit just outside
// their ranges: 18446744073709551615 is 2^64-1, too large for a signed 64-bit field, and
// 4294967296 is 2^32, too large for a 32-bit one.
TEST(StreamConfigViewTest, BadInputIsRefusedWithItsPath) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {R"("text")", "cannot decode StreamConfigDTO: expected object, got string"},
      {R"({"name":5})", "cannot decode name: expected string, got number"},
      {R"({"subjects":"a"})", "cannot decode subjects: expected array, got string"},
      {R"({"subjects":["a",1]})", "cannot decode subjects[1]: expected string, got number"},
      {R"({"max_msgs":"1"})", "cannot decode max_msgs: expected integer, got string"},
      {R"({"max_msgs":1.5})", "cannot decode max_msgs: expected integer, got number"},
      {R"({"max_msgs":18446744073709551615})", "cannot decode max_msgs: expected 64-bit integer, got number"},
      {R"({"max_msg_size":4294967296})", "cannot decode max_msg_size: expected 32-bit integer, got number"},
      {R"({"first_seq":-1})", "cannot decode first_seq: expected unsigned 64-bit integer, got number"},
      {R"({"sources":[{"opt_start_time":"yesterday"}]})",
       "cannot decode sources[0].opt_start_time: expected RFC 3339 time, got string"},
      {R"({"metadata":{"a":1}})", "cannot decode metadata.a: expected string, got number"},
      {R"({"persist_mode":"sync"})", "cannot decode persist_mode: unknown persist mode \"sync\""},
  };
  for (const Case& c : cases) {
    auto view = DecodeStreamConfigView(OJson::parse(c.body));
    // Has to be an ASSERT: the next line reads the error, which exists only when decoding failed.
    ASSERT_FALSE(view.ok()) << c.body;
    EXPECT_EQ(view.error().message(), c.want) << c.body;
  }
  // Shows that "sync" above is refused for its value and that the key itself is accepted.
  EXPECT_TRUE(DecodeStreamConfigView(OJson::parse(R"({"persist_mode":"default"})")).ok());
}

TEST(StreamNamesTest, SubjectTokenRule) {
  // A stream name becomes one token of JetStream API subjects such as STREAM.UPDATE.NEW. A dot
  // would split it into two tokens, * and > are wildcards, and blanks or line breaks would end the
  // subject early in the text-based NATS protocol, where "\r\n" closes a command and PUB starts
  // another.
  for (const char* bad : {"", "a.b", "a*", "a>", "a b", "a/b", "a\\b", "a\tb", "a\r\nPUB x"}) {
    auto status = CheckStreamName(bad);
    ASSERT_FALSE(status.ok()) << bad;
    EXPECT_NE(status.error().message().find("is not a valid stream name"), std::string::npos);
  }
  EXPECT_EQ(CheckStreamName("a.b").error().message(), "\"a.b\" is not a valid stream name");
  EXPECT_TRUE(CheckStreamName("ORDERS-1_x").ok());
  // Internal streams are recognised by name prefix, and the case counts: "kv_x" is an ordinary
  // stream.
  EXPECT_TRUE(IsInternalStream("KV_x"));
  EXPECT_TRUE(IsInternalStream("OBJ_x"));
  EXPECT_TRUE(IsInternalStream("$MQTT_msgs"));
  EXPECT_FALSE(IsInternalStream("kv_x"));
}

// Builds handles from the least information the search needs, a configuration with a name. The
// order of the names is kept, because the search treats it as the listing order.
std::vector<StreamHandlePtr> Handles(const std::vector<std::string>& names) {
  std::vector<StreamHandlePtr> out;
  for (const auto& name : names) out.push_back(std::make_shared<StreamHandle>(Json{{"config", {{"name", name}}}}));
  return out;
}

// Keeps the order of the result, so comparing against a list checks the ranking as well as which
// streams were found.
std::vector<std::string> Names(const RankedStreams& r) {
  std::vector<std::string> out;
  for (const auto& s : r.kept) out.push_back(s->name());
  return out;
}

TEST(StreamSearchTest, PlainAndFuzzyModes) {
  // Listed in reverse so that cutting and sorting can be told apart. A limit of 2 takes e and d
  // first and then sorts them to d, e; sorting before the cut would give a, b. The total counts
  // the matches before the cut, hence 5.
  auto streams = Handles({"e", "d", "c", "b", "a"});
  RankedStreams plain = SearchStreams(streams, "", false, 2);
  EXPECT_EQ(Names(plain), (std::vector<std::string>{"d", "e"}));  // first two listed, then by name
  EXPECT_EQ(plain.total, 5);
  RankedStreams fuzzy = SearchStreams(streams, "", true, 2);
  EXPECT_EQ(fuzzy.kept.size(), 2u);
  EXPECT_EQ(fuzzy.total, 5);
  // Fuzzy mode matches against a label that contains the word "stream", so all five are found;
  // plain mode looks at the bare name and finds none.
  EXPECT_EQ(SearchStreams(streams, "stream", true, 0).total, 5);  // "Stream: " + name
  EXPECT_EQ(SearchStreams(streams, "stream", false, 0).total, 0);
  RankedStreams none = SearchStreams(streams, "zzz", false, 0);
  EXPECT_TRUE(none.kept.empty());
  // A limit of zero or below means no limit.
  EXPECT_EQ(SearchStreams(streams, "", false, -5).kept.size(), 5u);
  auto orders = Handles({"orders", "ORDERS_EU", "billing"});
  // Matching ignores case, so "ORD" finds both names, but sorting does not: capitals come before
  // small letters, which puts ORDERS_EU ahead of orders. Ignoring case there would reverse them.
  EXPECT_EQ(Names(SearchStreams(orders, "ORD", false, 0)), (std::vector<std::string>{"ORDERS_EU", "orders"}));
}

TEST(StreamMergeTest, UnknownKeysSurviveAndDroppedFieldsAreNamed) {
  // The stored configuration has one key of each kind. max_msgs is in the update and takes its
  // value, 7. metadata is a key this code governs and the update lacks it, so it is removed.
  // future_field is unknown here and is carried over untouched.
  Json stored = {{"name", "s"}, {"max_msgs", 5}, {"metadata", {{"a", "b"}}}, {"future_field", {{"x", 1}}}};
  Json update = {{"name", "s"}, {"max_msgs", 7}};
  Json merged = MergeGovernedKeys(stored, update);
  EXPECT_EQ(merged, (Json{{"name", "s"}, {"max_msgs", 7}, {"future_field", {{"x", 1}}}}));

  // DroppedField compares what was requested with what the server answered and returns the path of
  // a field that got lost, or an empty string. False, empty text and compression "none" count as
  // not requested, so their absence is no loss. Lists are compared element by element, giving
  // paths like sources[0].subject_transforms.
  EXPECT_EQ(DroppedField(Json{{"name", "s"}, {"metadata", {{"a", "b"}}}}, Json{{"name", "s"}}), "metadata");
  EXPECT_EQ(DroppedField(Json{{"sealed", false}, {"description", ""}, {"compression", "none"}}, Json::object()), "");
  EXPECT_EQ(DroppedField(Json{{"compression", "s2"}}, Json::object()), "compression");
  EXPECT_EQ(DroppedField(Json{{"sources", {{{"name", "a"}, {"subject_transforms", {{{"src", "x"}}}}}}}},
                         Json{{"sources", {{{"name", "a"}}}}}),
            "sources[0].subject_transforms");
}

TEST(StreamMergeTest, WhatTheServerTurnsOffOrLeavesOutByItsRulesIsItsDecisionElseUnsupported) {
  // Each case gives both verdicts for one request and answer. A flag asked for as true and
  // answered false was turned off by the server, while the same flag missing from the answer is
  // dropped. Numbers and texts that come back zero or empty are dropped, not turned off. A missing
  // duplicate_window is excused only when the request has a mirror, and is then listed as turned
  // off.
  struct Case {
    const char* name;
    Json requested;
    Json answered;
    std::string dropped;
    std::vector<std::string> turned_off;
  } cases[] = {
      {"echoed off: known and turned off", {{"mirror_direct", true}}, {{"mirror_direct", false}}, "", {"mirror_direct"}},
      {"echoed on", {{"mirror_direct", true}}, {{"mirror_direct", true}}, "", {}},
      {"not echoed: unsupported", {{"allow_msg_ttl", true}}, Json::object(), "allow_msg_ttl", {}},
      {"a number echoed as zero is still dropped", {{"first_seq", 5}}, {{"first_seq", 0}}, "first_seq", {}},
      {"a text echoed empty is still dropped", {{"description", "d"}}, {{"description", ""}}, "description", {}},
      {"asked off, echoed off", {{"mirror_direct", false}}, {{"mirror_direct", false}}, "", {}},
      {"a mirror's duplicate window left out: the server's rule",
       {{"mirror", {{"name", "origin"}}}, {"duplicate_window", 120000000000}},
       {{"mirror", {{"name", "origin"}}}},
       "",
       {"duplicate_window"}},
      {"a duplicate window left out without a mirror: unsupported", {{"duplicate_window", 120000000000}}, Json::object(), "duplicate_window", {}},
      {"a mirror without a window", {{"mirror", {{"name", "origin"}}}, {"duplicate_window", 0}}, {{"mirror", {{"name", "origin"}}}}, "", {}},
  };
  // Both functions run on every case, so a field cannot slip from one verdict to the other, or
  // into both, unnoticed.
  for (const Case& c : cases) {
    EXPECT_EQ(DroppedField(c.requested, c.answered), c.dropped) << c.name;
    EXPECT_EQ(FieldsTurnedOff(c.requested, c.answered), c.turned_off) << c.name;
  }
}

// ---- Terraform text ----

TEST(TerraformTest, TableOfConfigurations) {
  // Durations are nanoseconds in the view and whole seconds in the text, rounded down: 1500000000
  // becomes 1 and 500000000 becomes 0. Limits of 0 or -1 get no line, except those inside
  // consumer_limits, and no_ack is written inverted as ack = false. In quoted text ${ and %{ are
  // doubled to $${ and %%{, since Terraform would otherwise evaluate them. Metadata keys starting
  // with _nats are left out, the rest are sorted, and a block with nothing left is not written.
  // Start times lose their fraction but keep their offset.
  struct Case {
    const char* name;
    const char* view;
    const char* want;
  } cases[] = {
      {"minimal", R"({"name":"ORDERS"})",
       "resource \"jetstream_stream\" \"ORDERS\" {\n"
       "  name     = \"ORDERS\"\n"
       "  subjects = []\n"
       "}\n"},
      {"limits and flags",
       R"({"name":"O","subjects":["a.>","b"],"storage":"file","retention":"limits","discard":"old",
           "max_age":1500000000,"max_bytes":-1,"max_msgs":0,"max_msgs_per_subject":10,"max_msg_size":1024,
           "max_consumers":-1,"num_replicas":3,"duplicate_window":120000000000,"compression":"none",
           "no_ack":true,"discard_new_per_subject":true,"mirror_direct":true,"deny_delete":true,"deny_purge":true,
           "allow_direct":true,"allow_rollup_hdrs":true,"placement":{"cluster":"east","tags":["ssd","fast"]},
           "consumer_limits":{"max_ack_pending":0,"inactive_threshold":500000000}})",
       "resource \"jetstream_stream\" \"O\" {\n"
       "  name     = \"O\"\n"
       "  subjects = [\"a.>\", \"b\"]\n"
       "  storage  = \"file\"\n"
       "  max_age = 1\n"
       "  max_msgs_per_subject = 10\n"
       "  max_msg_size = 1024\n"
       "  replicas = 3\n"
       "  retention = \"limits\"\n"
       "  discard = \"old\"\n"
       "  duplicate_window = 120\n"
       "  compression = \"none\"\n"
       "  ack = false\n"
       "  discard_new_per_subject = true\n"
       "  mirror_direct = true\n"
       "  deny_delete = true\n"
       "  deny_purge = true\n"
       "  allow_direct = true\n"
       "  allow_rollup_hdrs = true\n"
       "  placement_cluster = \"east\"\n"
       "  placement_tags = [\"ssd\", \"fast\"]\n"
       "  max_ack_pending = 0\n"
       "  inactive_threshold = 0\n"
       "}\n"},
      {"escaped description and subject",
       R"({"name":"E","subjects":["x\"y"],"description":"say \"hi\" ${var.x} %{ if } back\\slash\nnext"})",
       "resource \"jetstream_stream\" \"E\" {\n"
       "  name     = \"E\"\n"
       "  subjects = [\"x\\\"y\"]\n"
       "  description = \"say \\\"hi\\\" $${var.x} %%{ if } back\\\\slash\\nnext\"\n"
       "}\n"},
      {"metadata, transform, republish",
       R"({"name":"M","metadata":{"owner":"team","_nats.req.level":"1","a":"b"},
           "subject_transform":{"src":"in.>","dest":"out.>"},
           "republish":{"src":">","dest":"copy.>","headers_only":true}})",
       "resource \"jetstream_stream\" \"M\" {\n"
       "  name     = \"M\"\n"
       "  subjects = []\n"
       "  metadata = {\n"
       "    \"a\" = \"b\"\n"
       "    \"owner\" = \"team\"\n"
       "  }\n"
       "  subject_transform {\n"
       "    source      = \"in.>\"\n"
       "    destination = \"out.>\"\n"
       "  }\n"
       "  republish_source = \">\"\n"
       "  republish_destination = \"copy.>\"\n"
       "  republish_headers_only = true\n"
       "}\n"},
      {"only internal metadata", R"({"name":"N","metadata":{"_nats.level":"1"},"subject_transform":{"src":"","dest":""}})",
       "resource \"jetstream_stream\" \"N\" {\n"
       "  name     = \"N\"\n"
       "  subjects = []\n"
       "}\n"},
      {"mirror and sources",
       R"({"name":"R","mirror":{"name":"UP","opt_start_seq":5,"opt_start_time":"2024-03-01T16:00:00.5+02:00",
           "filter_subject":"f.>","subject_transforms":[{"src":"f.>","dest":"g.>"},{"src":"h","dest":"i"}],
           "external":{"api":"$JS.hub.API","deliver":""}},
           "sources":[{"name":"S1"},{"name":"S2","opt_start_time":"2024-03-01T14:00:00Z"}]})",
       "resource \"jetstream_stream\" \"R\" {\n"
       "  name     = \"R\"\n"
       "  subjects = []\n"
       "  mirror {\n"
       "    name = \"UP\"\n"
       "    start_seq = 5\n"
       "    start_time = \"2024-03-01T16:00:00+02:00\"\n"
       "    filter_subject = \"f.>\"\n"
       "    subject_transform {\n"
       "      source      = \"f.>\"\n"
       "      destination = \"g.>\"\n"
       "    }\n"
       "    external {\n"
       "      api = \"$JS.hub.API\"\n"
       "    }\n"
       "  }\n"
       "  source {\n"
       "    name = \"S1\"\n"
       "  }\n"
       "  source {\n"
       "    name = \"S2\"\n"
       "    start_time = \"2024-03-01T14:00:00Z\"\n"
       "  }\n"
       "}\n"},
  };
  for (const Case& c : cases) {
    auto config = GenerateTerraformConfig(View(c.view));
    ASSERT_TRUE(config.ok()) << c.name;
    // The whole text is compared, so spacing, alignment and line order count too.
    EXPECT_EQ(config->config, c.want) << c.name;
    EXPECT_EQ(config->provider_version, "v0.2.1");
  }
}

TEST(StreamViewTest, StateClusterAndSourcesFromServerInformation) {
  // The information mixes real values with ones that mean nothing: year 1 is the zero time, and
  // num_deleted and the replica's lag are 0. The lost block, the mirror and the alternates are
  // absent altogether.
  Json info = {
      {"config", {{"name", "S"}, {"storage", "file"}}},
      {"created", "2024-03-01T14:00:00.123Z"},
      {"state",
       {{"messages", 3}, {"bytes", 30}, {"first_seq", 1}, {"first_ts", "0001-01-01T00:00:00Z"}, {"last_seq", 3},
        {"last_ts", "2024-03-01T14:00:01Z"}, {"consumer_count", 2}, {"num_deleted", 0}}},
      {"cluster",
       {{"name", "c"}, {"leader", "n1"},
        {"replicas", {{{"name", "n2"}, {"current", true}, {"active", 90000000000LL}, {"lag", 0}}}}}},
      {"sources", {{{"name", "A"}, {"lag", 2}, {"active", 5}, {"external", {{"api", "x"}, {"deliver", ""}}}}}}};
  StreamHandle handle(info);
  OJson dto = StreamToDTO(handle);
  EXPECT_EQ(dto["created"], "2024-03-01T14:00:00.123Z");
  // The zero time is left out rather than shown as a date, and so is the zero num_deleted. lost is
  // the opposite case: it is filled in with zeros although the server sent nothing.
  EXPECT_FALSE(dto["state"].contains("first_ts"));
  EXPECT_EQ(dto["state"]["last_ts"], "2024-03-01T14:00:01Z");
  EXPECT_FALSE(dto["state"].contains("num_deleted"));
  EXPECT_EQ(dto["state"]["lost"], (OJson{{"messages", 0}, {"bytes", 0}}));
  EXPECT_EQ(dto["state"]["consumer_count"], 2);
  const OJson& replica = dto["cluster"]["replicas"][0];
  // Both keys carry the same rendering of the 90000000000 ns since the replica was last active.
  // The check ties them together without fixing the exact text.
  EXPECT_EQ(replica["active"], replica["active_string"]);
  EXPECT_FALSE(replica.contains("lag"));
  EXPECT_FALSE(replica.contains("offline"));
  EXPECT_EQ(dto["sources"][0]["lag"], 2);
  EXPECT_FALSE(dto["sources"][0].contains("exists"));
  EXPECT_FALSE(dto.contains("mirror"));
  EXPECT_FALSE(dto.contains("alternates"));
}

TEST(StreamViewTest, KeptViewTextFollowsTheInformation) {
  StreamHandle handle(Json{{"config", {{"name", "S"}}}, {"state", {{"messages", 1}}}});
  auto first = StreamViewText(handle);
  EXPECT_EQ(*first, httputil::ToJsonText(StreamToDTO(handle), false));
  // Compares the returned values without dereferencing them, unlike the check above, which
  // compares text. A second call must hand back the kept result and not an equal copy.
  EXPECT_EQ(StreamViewText(handle), first);  // kept
  // New information must make the kept text stale; otherwise the view would go on reporting 1
  // message. The first result stays held here while the second is built.
  handle.SetInfo(Json{{"config", {{"name", "S"}}}, {"state", {{"messages", 2}}}});
  auto second = StreamViewText(handle);
  EXPECT_EQ(OJson::parse(*second)["state"]["messages"], 2);
}

}  // namespace
}  // namespace zorv::stream
