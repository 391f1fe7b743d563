/*
 * Checks how view states are decoded from JSON and written back, without a store or a server.
 * Accepted input goes through RoundTrip and the whole output text is compared, so key order,
 * number form and left-out keys all count. Refused input is given straight to ViewStateFromJson,
 * and the tests look for part of the message, which for a wrong type inside the document includes
 * the path to the value.
 */
#include "uisettings/view_state.h"

#include <gtest/gtest.h>

#include "httputil/json_text.h"

namespace zorv::uisettings {
namespace {

// Decodes `input` and writes it back the way it is stored and answered.
std::string RoundTrip(const std::string& input) {
  // ordered_json keeps the keys as the input has them, so any reordering in the result comes from
  // the view-state code and not from the parser.
  auto state = ViewStateFromJson(nlohmann::ordered_json::parse(input));
  EXPECT_TRUE(state.ok()) << state.error().message();
  // The failure is already recorded; returning here avoids reading a value that does not exist.
  if (!state.ok()) return "";
  return *httputil::EncodeJsonText(ViewStateToJson(*state), /*escape_html=*/false);
}

TEST(ViewStateJsonTest, MinimalTabGetsItsAlwaysWrittenKeys) {
  // label, params and active_child_route are written even when the input lacks them, with params
  // as null. Other missing fields, such as active and route_instance_id, stay out.
  EXPECT_EQ(
      RoundTrip(R"({"connection_id":"other","tab_slots":{"id":"root","focused":true,)"
                R"("tabs":[{"id":"t1","route":"streams"}]}})"),
      R"({"connection_id":"other","tab_slots":{"id":"root","focused":true,"tabs":[{"id":"t1",)"
      R"("route":"streams","label":"","params":null,"active_child_route":{"route":"",)"
      R"("route_instance_id":"","params":null}}]}})");
}

TEST(ViewStateJsonTest, MissingRootSlotIsWrittenEmpty) {
  EXPECT_EQ(RoundTrip("{}"), R"({"connection_id":"","tab_slots":{"id":"","focused":false}})");
  // A JSON null at the root decodes like an empty object, where an array is refused.
  EXPECT_EQ(RoundTrip("null"), R"({"connection_id":"","tab_slots":{"id":"","focused":false}})");
}

TEST(ViewStateJsonTest, CompleteRecordComesBackUnchanged) {
  // The text is already in the writer's key order and form, so any difference is a loss or a
  // change. It holds values that are easily confused with missing ones: "active":false, "left":0,
  // a null entries list and a null history item under "config" must all survive.
  const std::string complete =
      R"({"connection_id":"c","tab_slots":{"id":"root","focused":false,"panel_size":50.5,)"
      R"("direction":"horizontal",)"
      R"("left_or_top":{"id":"l","focused":true,"tabs":[{"id":"t1","active":false,"route":"stream",)"
      R"("route_instance_id":"ri","label":"Orders","params":{"a":1,"b":"x"},)"
      R"("active_child_route":{"route":"messages","route_instance_id":"ci","params":{"page":3}},)"
      R"("scroll_position":{"top":10.25,"left":0},"temporary_open":true,)"
      R"("child_route_params_history":{"config":null,"messages":{"filter":"x"}},)"
      R"("overlay_panel":{"route":"kv","route_instance_id":"o","label":"L","size":30,)"
      R"("panel_mode":"vertical","is_maximized":true,"params":null,)"
      R"("active_child_route":{"route":"","route_instance_id":"","params":null}}}],)"
      R"("tab_history":{"entries":[{"tab_id":"t1","slot_id":"l","timestamp":1765700000123}],)"
      R"("current_index":0,"is_navigating":false}},)"
      R"("right_or_bottom":{"id":"r","focused":false,"tab_history":{"entries":null,)"
      R"("current_index":-1,"is_navigating":true}}}})";
  EXPECT_EQ(RoundTrip(complete), complete);
}

TEST(ViewStateJsonTest, NormalisesEmptyKeysParamsOrderAndNumbers) {
  // A zero panel_size, an empty direction, a false temporary_open and an empty history map are
  // dropped, but an empty entries list stays [] and does not become null. Object keys inside
  // params are sorted at each depth, as in {"y":1,"x":2} to {"x":2,"y":1}, while array order is
  // kept. 2.0 becomes 2, and 9007199254740993, which is 2^53 + 1, keeps its last digit.
  EXPECT_EQ(
      RoundTrip(R"({"tab_slots":{"id":"s","focused":false,"panel_size":0,"direction":"",)"
                R"("tabs":[{"id":"t","route":"r","active":true,"temporary_open":false,)"
                R"("child_route_params_history":{},)"
                R"("params":{"b":{"z":[1,{"y":1,"x":2}],"c":true},"a":2.0,)"
                R"("big":9223372036854775807,"neg":-9223372036854775808,)"
                R"("huge":18446744073709551615,"odd":9007199254740993}}],)"
                R"("tab_history":{"entries":[]}}})"),
      R"({"connection_id":"","tab_slots":{"id":"s","focused":false,"tabs":[{"id":"t",)"
      R"("active":true,"route":"r","label":"","params":{"a":2,"b":{"c":true,"z":[1,{"x":2,"y":1}]},)"
      R"("big":9223372036854775807,"huge":18446744073709551615,"neg":-9223372036854775808,)"
      R"("odd":9007199254740993},"active_child_route":{"route":"","route_instance_id":"",)"
      R"("params":null}}],"tab_history":{"entries":[],"current_index":0,"is_navigating":false}}})");
  // An empty tabs array is left out like a missing one.
  EXPECT_EQ(RoundTrip(R"({"tab_slots":{"id":"s","tabs":[]}})"),
            R"({"connection_id":"","tab_slots":{"id":"s","focused":false}})");
}

TEST(ViewStateJsonTest, KeysMatchWithoutRegardToCaseAndUnknownKeysAreDropped) {
  // Unknown keys are dropped at the root ("more") and inside a slot ("extra"), and the rest is
  // written with the lower-case names.
  EXPECT_EQ(RoundTrip(R"({"Tab_Slots":{"ID":"s","Focused":true,"extra":1},"more":[1]})"),
            R"({"connection_id":"","tab_slots":{"id":"s","focused":true}})");
}

TEST(ViewStateJsonTest, WrongTypesFail) {
  struct Case {
    const char* body;
    const char* error_part;
  };
  // Paths name each step from the root with zero-based array indexes, so a number as the first
  // tab's id is reported at tab_slots.tabs[0].id. 9223372036854775808 is 2^63, one more than a
  // signed 64-bit integer can hold, so it fails on range although it is an integer; the timestamp
  // 1.5 fails for its fraction.
  const Case cases[] = {
      {R"([])", "expected object, got array"},
      {R"({"tab_slots":"x"})", "tab_slots: expected object, got string"},
      {R"({"tab_slots":{"focused":"yes"}})", "tab_slots.focused: expected boolean"},
      {R"({"tab_slots":{"panel_size":"1"}})", "tab_slots.panel_size: expected number"},
      {R"({"tab_slots":{"tabs":{}}})", "tab_slots.tabs: expected array, got object"},
      {R"({"tab_slots":{"tabs":[{"id":7}]}})", "tab_slots.tabs[0].id: expected string, got number"},
      {R"({"tab_slots":{"tabs":[{"params":[1]}]}})", "tab_slots.tabs[0].params: expected object"},
      {R"({"tab_slots":{"tabs":[{"child_route_params_history":{"m":3}}]}})",
       "tab_slots.tabs[0].child_route_params_history.m: expected object"},
      {R"({"tab_slots":{"left_or_top":{"tab_history":{"entries":[{"timestamp":1.5}]}}}})",
       "tab_slots.left_or_top.tab_history.entries[0].timestamp: expected integer"},
      {R"({"tab_slots":{"tab_history":{"current_index":9223372036854775808}}})",
       "tab_slots.tab_history.current_index: expected 64-bit integer"},
  };
  for (const auto& c : cases) {
    // Each body is valid JSON, so parse succeeds and the refusal comes from ViewStateFromJson.
    auto state = ViewStateFromJson(nlohmann::ordered_json::parse(c.body));
    ASSERT_FALSE(state.ok()) << c.body;
    EXPECT_NE(state.error().message().find(c.error_part), std::string::npos)
        << c.body << " -> " << state.error().message();
  }
}

TEST(ViewStateJsonTest, DeepNestingIsRefusedNotCrashed) {
  std::string deep = R"({"tab_slots":)";
  // Deep enough that decoding with one call per level could overflow the stack. The JSON parser
  // keeps its own stack on the heap, so the document gets through parse and the depth limit of
  // ViewStateFromJson is what is tested.
  const int levels = 200000;
  for (int i = 0; i < levels; ++i) deep += R"({"left_or_top":)";
  deep += "{}";
  // Closes the nested slots; the single brace after the loop closes the root object.
  for (int i = 0; i < levels; ++i) deep += "}";
  deep += "}";
  auto state = ViewStateFromJson(nlohmann::ordered_json::parse(deep));
  ASSERT_FALSE(state.ok());
  EXPECT_NE(state.error().message().find("nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace zorv::uisettings
