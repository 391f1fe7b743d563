// The consumer configuration's JSON forms: policy texts in and out, key
// order and omissions, and the type errors of the request reader.
#include "stream/consumer_dto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv::stream {
namespace {

// One policy value on its way from a request to the wire and from there back into the two kinds of
// text.
struct PolicyCase {
  const char* key;
  const char* input;     // as a request sends it
  const char* wire;      // what the server is sent
  const char* display;   // lists and details
  const char* form;      // dry-run answers
};

TEST(ConsumerDtoTest, PolicyTextsInAndOut) {
  // Both the joined form and the wire form are understood. Texts that match neither, letter case
  // included, fall back to a default: "whatever" gives explicit, "ORIGINAL" gives instant and an
  // empty deliver policy gives all.
  const PolicyCase cases[] = {
      {"ack_policy", "None", "none", "None", "none"},
      {"ack_policy", "none", "none", "None", "none"},
      {"ack_policy", "All", "all", "All", "all"},
      {"ack_policy", "Explicit", "explicit", "Explicit", "explicit"},
      {"ack_policy", "whatever", "explicit", "Explicit", "explicit"},
      {"deliver_policy", "Last", "last", "Last", "last"},
      {"deliver_policy", "new", "new", "New", "new"},
      {"deliver_policy", "ByStartSequence", "by_start_sequence", "By Start Sequence", "by_start_sequence"},
      {"deliver_policy", "by_start_time", "by_start_time", "By Start Time", "by_start_time"},
      {"deliver_policy", "ByStartTime", "by_start_time", "By Start Time", "by_start_time"},
      // The display texts with spaces are not read back.
      {"deliver_policy", "By Start Time", "all", "All", "all"},
      {"deliver_policy", "LastPerSubject", "last_per_subject", "Last Per Subject", "last_per_subject"},
      {"deliver_policy", "", "all", "All", "all"},
      {"replay_policy", "Original", "original", "Original", "original"},
      {"replay_policy", "ORIGINAL", "instant", "Instant", "instant"},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.input);
    auto wire = ConsumerConfigDTOToAPIConfig(ViewJson{{c.key, c.input}});
    ASSERT_TRUE(wire.ok()) << wire.error().message();
    EXPECT_EQ((*wire)[c.key], c.wire);
    // Both texts are made from the wire value and not from the input, so a row covers the way
    // there and back: "ByStartSequence" becomes "by_start_sequence" and then "By Start Sequence".
    EXPECT_EQ(ConsumerConfigToDTO(*wire, PolicyTexts::kDisplay)[c.key], c.display);
    EXPECT_EQ(ConsumerConfigToDTO(*wire, PolicyTexts::kForm)[c.key], c.form);
  }
  // Values the server sends that this code does not know.
  const WireJson unknown = {{"ack_policy", "sometimes"}, {"deliver_policy", "later"}, {"replay_policy", "slow"}};
  ViewJson display = ConsumerConfigToDTO(unknown, PolicyTexts::kDisplay);
  EXPECT_EQ(display["ack_policy"], "Unknown Acknowledgement Policy");
  EXPECT_EQ(display["deliver_policy"], "Unknown Deliver Policy");
  EXPECT_EQ(display["replay_policy"], "Unknown Replay Policy");
  // The form texts have no label for unknown values. They fall back to the same defaults as the
  // request reader, so the result can be read back as a request.
  ViewJson form = ConsumerConfigToDTO(unknown, PolicyTexts::kForm);
  EXPECT_EQ(form["ack_policy"], "explicit");
  EXPECT_EQ(form["deliver_policy"], "all");
  EXPECT_EQ(form["replay_policy"], "instant");
}

TEST(ConsumerDtoTest, KeyOrderOmissionsAndPauseTime) {
  // False, the empty description and the zero time drop out of the view, and so does
  // priority_groups, which the view does not carry. num_replicas stays although it is 0, and the
  // three policies appear although the wire lacks them.
  const WireJson wire = {{"pause_until", "2030-01-01T00:00:00Z"}, {"num_replicas", 0},
                         {"metadata", {{"team", "a"}}}, {"backoff", {1000, 2000}},
                         {"durable_name", "C"},       {"ack_wait", 30000000000},
                         {"flow_control", false},     {"opt_start_time", "0001-01-01T00:00:00Z"},
                         {"description", ""},         {"priority_groups", {"g"}}};
  ViewJson view = ConsumerConfigToDTO(wire, PolicyTexts::kDisplay);
  // The expected order is neither alphabetical nor that of the input above, so the view must set
  // its own order and keep it.
  std::vector<std::string> keys;
  for (const auto& [key, value] : view.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ack_policy", "ack_wait", "deliver_policy", "durable_name", "backoff",
                                            "replay_policy", "num_replicas", "metadata", "paused_until"}));
  EXPECT_EQ(view["paused_until"], "2030-01-01T00:00:00Z");
  EXPECT_EQ(view["num_replicas"], 0);

  // The way back renames the key again: the view says paused_until, the server wants pause_until,
  // and the view's spelling must not reach the wire.
  auto back = ConsumerConfigDTOToAPIConfig(view);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ((*back)["pause_until"], "2030-01-01T00:00:00Z");
  EXPECT_EQ((*back)["backoff"], WireJson({1000, 2000}));
  EXPECT_FALSE(back->contains("paused_until"));
}

TEST(ConsumerDtoTest, FieldsTheViewLacksSurviveARebuiltConfiguration) {
  // The priority fields and some_future_field are unknown to the view and get lost in the round
  // trip; description and max_deliver come through it.
  const WireJson current = {{"durable_name", "C"},          {"description", "old"},
                            {"priority_groups", {"jobs"}},  {"priority_policy", "pinned_client"},
                            {"some_future_field", {{"x", 1}}}, {"max_deliver", 5}};
  auto rebuilt = ConsumerConfigDTOToAPIConfig(ConsumerConfigToDTO(current, PolicyTexts::kDisplay));
  ASSERT_TRUE(rebuilt.ok());
  (*rebuilt)["description"] = "new";
  (*rebuilt).erase("max_deliver");
  // Has to tell two kinds of absent field apart. priority_groups is absent because the view could
  // not carry it, so it is copied back from current; max_deliver is absent because it was taken
  // out on purpose, so the old 5 must not return.
  KeepFieldsTheViewLacks(current, *rebuilt);
  EXPECT_EQ((*rebuilt)["priority_groups"], WireJson({"jobs"}));
  EXPECT_EQ((*rebuilt)["priority_policy"], "pinned_client");
  EXPECT_EQ((*rebuilt)["some_future_field"], (WireJson{{"x", 1}}));
  // What the view carries follows the request, a removal included.
  EXPECT_EQ((*rebuilt)["description"], "new");
  EXPECT_FALSE(rebuilt->contains("max_deliver"));
}

TEST(ConsumerDtoTest, StateWithClusterAndOmissions) {
  // num_pending is the largest unsigned 64-bit number. Passing through a double would round it to
  // 18446744073709551616, so it has to stay an integer all the way.
  const WireJson info = WireJson::parse(R"({
      "stream_name": "S", "name": "C", "created": "2026-12-14T10:00:00.5Z",
      "delivered": {"consumer_seq": 4, "stream_seq": 9, "last_active": "2026-12-14T10:01:00Z"},
      "ack_floor": {"consumer_seq": 3, "stream_seq": 8},
      "num_ack_pending": 1, "num_redelivered": 0, "num_waiting": 2, "num_pending": 18446744073709551615,
      "cluster": {"name": "east", "leader": "n1", "replicas": [
          {"name": "n2", "current": true, "active": 90000000000, "lag": 0},
          {"name": "n3", "current": false, "offline": true, "active": 1000000000, "lag": 7}]},
      "push_bound": false, "paused": true})");
  // The server's nanoseconds become text: 90000000000 is "1m30s" and 1000000000 is "1.00s". A lag
  // of 0 is left out while current stays even when false, and push_bound and paused do not appear.
  const ViewJson expected = ViewJson::parse(R"({
      "stream_name": "S", "name": "C", "created": "2026-12-14T10:00:00.5Z",
      "delivered": {"consumer_seq": 4, "stream_seq": 9, "last_active": "2026-12-14T10:01:00Z"},
      "ack_floor": {"consumer_seq": 3, "stream_seq": 8},
      "num_ack_pending": 1, "num_redelivered": 0, "num_waiting": 2, "num_pending": 18446744073709551615,
      "cluster": {"name": "east", "leader": "n1", "replicas": [
          {"name": "n2", "current": true, "active": "1m30s", "active_string": "1m30s"},
          {"name": "n3", "current": false, "offline": true, "active": "1.00s", "active_string": "1.00s", "lag": 7}]}})");
  // Compares the dumped texts and not the values, so the order of the keys counts as well.
  EXPECT_EQ(ConsumerInfoToDTO(info).dump(), expected.dump());

  // The state is the same in both calls; a deliver_subject in the configuration is what makes the
  // mode Push.
  const ViewJson push = ConsumerToDTO({{"deliver_subject", "d"}}, info);
  EXPECT_EQ(push["mode"], "Push");
  EXPECT_EQ(ConsumerToDTO(WireJson::object(), info)["mode"], "Pull");
}

TEST(ConsumerDtoTest, MistypedRequestsAreRefusedWithThePathOfTheField) {
  struct Case {
    const char* body;
    const char* error;
  };
  // The message names the spot: a list adds its index, a map its key, and a wrong top level is
  // just "body". Two rows sit one past a limit: 9223372036854775808 is 2^63, too big for a signed
  // 64-bit integer, and 18446744073709551616 is 2^64, too big for an unsigned one.
  const Case cases[] = {
      {R"([1])", "cannot decode body: expected object, got array"},
      {R"({"config": 5})", "cannot decode config: expected object, got number"},
      {R"({"config": {"max_deliver": "5"}})", "cannot decode config.max_deliver: expected integer, got string"},
      {R"({"config": {"ack_policy": 1}})", "cannot decode config.ack_policy: expected string, got number"},
      {R"({"config": {"opt_start_seq": -1}})",
       "cannot decode config.opt_start_seq: expected unsigned integer, got number"},
      {R"({"config": {"filter_subjects": ["a", 2]}})",
       "cannot decode config.filter_subjects[1]: expected string, got number"},
      {R"({"config": {"backoff": [1.5]}})", "cannot decode config.backoff[0]: expected integer, got number"},
      {R"({"config": {"metadata": {"k": true}}})", "cannot decode config.metadata.k: expected string, got boolean"},
      {R"({"config": {"opt_start_time": "yesterday"}})",
       "cannot decode config.opt_start_time: expected RFC 3339 time, got string"},
      {R"({"config": {"ack_wait": 9223372036854775808}})",
       "cannot decode config.ack_wait: expected 64-bit integer, got number"},
      {R"({"config": {"rate_limit_bps": 18446744073709551616}})",
       "cannot decode config.rate_limit_bps: expected unsigned integer, got number"},
      {R"({"config": {"flow_control": "yes"}})", "cannot decode config.flow_control: expected boolean, got string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto decoded = DecodeConsumerConfigRequest(ViewJson::parse(c.body));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(), c.error);
  }
  // An empty request is valid. It stands for the default policies and num_replicas 0, which are
  // written out in the result.
  auto empty = DecodeConsumerConfigRequest(ViewJson::parse("{}"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->config, (WireJson{{"ack_policy", "explicit"}, {"deliver_policy", "all"},
                                     {"replay_policy", "instant"}, {"num_replicas", 0}}));
}

}  // namespace
}  // namespace zorv::stream
