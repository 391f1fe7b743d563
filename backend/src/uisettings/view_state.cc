/*
 * Converts a connection's tab workspace between JSON and its structs. Reading goes from
 * ViewStateFromJson through one Decoder that walks down the tree of slots; failures collect in the
 * decoder's status, so its methods return plain values and the caller checks once at the end.
 * Writing goes through the ToJson functions, which mirror the decoder but leave out some fields
 * when they are empty. A new field has to be added on both sides, or it is lost when a workspace
 * is saved and loaded.
 */
#include "uisettings/view_state.h"

#include <string_view>
#include <utility>

#include "httputil/json_decode.h"

namespace zorv::uisettings {

namespace {

using Json = nlohmann::ordered_json;

// Deeper documents are refused before the recursive decoding starts; the web
// UI's workspaces are a few levels deep.
constexpr size_t kMaxDepth = 1000;

// Uses its own stack, not recursion, so that a very deep document cannot exhaust the call stack
// during the check itself. The root container is at depth 1 and scalars do not count: with a limit
// of 2, {"a":{"b":1}} passes and {"a":{"b":[]}} is too deep.
bool DeeperThan(const Json& root, size_t limit) {
  std::vector<std::pair<const Json*, size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (!value->is_structured()) continue;
    if (depth > limit) return true;
    for (const auto& child : *value) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

// The view-state records on top of the common field readers.
class Decoder : public httputil::JsonDecoder {
 public:
  // Params: any JSON object; absent or null stays null.
  void ParamsValue(const Json& value, const std::string& path, Params& out) {
    if (value.is_null()) return;
    if (!value.is_object()) return Fail(path, "object", value);
    out = Params(value);  // keys sorted, numbers as parsed
  }

  void ParamsField(const Json& object, std::string_view name, const std::string& parent,
                   Params& out) {
    if (const Json* value = Field(object, name)) ParamsValue(*value, Path(parent, name), out);
  }

  TabChildRoute ChildRoute(const Json& object, const std::string& path) {
    TabChildRoute route;
    String(object, "route", path, route.route);
    String(object, "route_instance_id", path, route.route_instance_id);
    ParamsField(object, "params", path, route.params);
    return route;
  }

  OverlayPanel Overlay(const Json& object, const std::string& path) {
    OverlayPanel panel;
    String(object, "route", path, panel.route);
    String(object, "route_instance_id", path, panel.route_instance_id);
    FreeText(object, "label", path, panel.label);
    Double(object, "size", path, panel.size);
    String(object, "panel_mode", path, panel.panel_mode);
    Bool(object, "is_maximized", path, panel.is_maximized);
    ParamsField(object, "params", path, panel.params);
    // Without this object the child route keeps its initial state, and ChildRouteToJson still
    // writes it out in full.
    if (const Json* child = Object(object, "active_child_route", path)) {
      panel.active_child_route = ChildRoute(*child, Path(path, "active_child_route"));
    }
    return panel;
  }

  Tab DecodeTab(const Json& object, const std::string& path) {
    Tab tab;
    String(object, "id", path, tab.id);
    // Kept apart from a plain false: TabToJson writes "active": false when the body had it and
    // leaves the field out when it was absent.
    OptionalBool(object, "active", path, tab.active);
    String(object, "route", path, tab.route);
    String(object, "route_instance_id", path, tab.route_instance_id);
    FreeText(object, "label", path, tab.label);
    ParamsField(object, "params", path, tab.params);
    if (const Json* child = Object(object, "active_child_route", path)) {
      tab.active_child_route = ChildRoute(*child, Path(path, "active_child_route"));
    }
    if (const Json* scroll = Object(object, "scroll_position", path)) {
      ScrollPosition position;
      std::string scroll_path = Path(path, "scroll_position");
      Double(*scroll, "top", scroll_path, position.top);
      Double(*scroll, "left", scroll_path, position.left);
      tab.scroll_position = position;
    }
    Bool(object, "temporary_open", path, tab.temporary_open);
    if (const Json* history = Object(object, "child_route_params_history", path)) {
      std::string history_path = Path(path, "child_route_params_history");
      for (const auto& [name, params] : history->items()) {
        // Indexing by name creates the entry before the params are looked at, so a name whose
        // params are null is kept.
        ParamsValue(params, Path(history_path, name), tab.child_route_params_history[name]);
      }
    }
    if (const Json* overlay = Object(object, "overlay_panel", path)) {
      tab.overlay_panel = Overlay(*overlay, Path(path, "overlay_panel"));
    }
    return tab;
  }

  TabHistory History(const Json& object, const std::string& path) {
    TabHistory history;
    if (const Json* entries = Array(object, "entries", path)) {
      // Set before the loop so that an empty array stays distinct from an absent one: [] is
      // written back as [], an absent list as null.
      history.entries.emplace();
      for (size_t i = 0; i < entries->size(); ++i) {
        const Json& item = (*entries)[i];
        std::string item_path = Path(path, "entries") + "[" + std::to_string(i) + "]";
        TabHistoryEntry entry;
        if (item.is_object()) {
          String(item, "tab_id", item_path, entry.tab_id);
          String(item, "slot_id", item_path, entry.slot_id);
          Int64(item, "timestamp", item_path, entry.timestamp);
        } else if (!item.is_null()) {
          Fail(item_path, "object", item);
        }
        // A null item still adds an entry, which keeps the positions that current_index refers to.
        // In [null, {...}] the object stays at index 1.
        history.entries->push_back(std::move(entry));
      }
    }
    Int64(object, "current_index", path, history.current_index);
    Bool(object, "is_navigating", path, history.is_navigating);
    return history;
  }

  // Fills one node of the slot tree and calls itself for the two halves of a split. The depth
  // check in ViewStateFromJson bounds this recursion.
  void Slot(const Json& object, const std::string& path, TabSlot& slot) {
    String(object, "id", path, slot.id);
    Bool(object, "focused", path, slot.focused);
    Double(object, "panel_size", path, slot.panel_size);
    String(object, "direction", path, slot.direction);
    // Both halves are read alike, so the loop pairs each field name with the address of the
    // pointer it fills. A slot is allocated only when its object is there; a null pointer means
    // there is no such half.
    for (auto [name, child] : {std::pair{"left_or_top", &slot.left_or_top},
                               std::pair{"right_or_bottom", &slot.right_or_bottom}}) {
      if (const Json* value = Object(object, name, path)) {
        *child = std::make_unique<TabSlot>();
        Slot(*value, Path(path, name), **child);
      }
    }
    if (const Json* tabs = Array(object, "tabs", path)) {
      for (size_t i = 0; i < tabs->size(); ++i) {
        const Json& item = (*tabs)[i];
        std::string item_path = Path(path, "tabs") + "[" + std::to_string(i) + "]";
        if (item.is_object()) {
          slot.tabs.push_back(DecodeTab(item, item_path));
        } else {
          // Only a null item is accepted as an empty tab, and it holds its place so that later
          // tabs keep their index. Anything else fails the whole decoding, so the tab added below
          // is then discarded with the state.
          if (!item.is_null()) Fail(item_path, "object", item);
          slot.tabs.emplace_back();
        }
      }
    }
    if (const Json* history = Object(object, "tab_history", path)) {
      slot.tab_history = History(*history, Path(path, "tab_history"));
    }
  }

};

Json ParamsToJson(const Params& params) { return Json(params); }

// Here and in the functions below, the order of the assignments is the order of the keys in the
// output, because ordered_json keeps insertion order.
Json ChildRouteToJson(const TabChildRoute& route) {
  Json json;
  json["route"] = route.route;
  json["route_instance_id"] = route.route_instance_id;
  json["params"] = ParamsToJson(route.params);
  return json;
}

Json OverlayToJson(const OverlayPanel& panel) {
  Json json;
  json["route"] = panel.route;
  json["route_instance_id"] = panel.route_instance_id;
  json["label"] = panel.label;
  json["size"] = panel.size;
  json["panel_mode"] = panel.panel_mode;
  json["is_maximized"] = panel.is_maximized;
  json["params"] = ParamsToJson(panel.params);
  json["active_child_route"] = ChildRouteToJson(panel.active_child_route);
  return json;
}

Json TabToJson(const Tab& tab) {
  Json json;
  json["id"] = tab.id;
  if (tab.active) json["active"] = *tab.active;
  json["route"] = tab.route;
  if (!tab.route_instance_id.empty()) json["route_instance_id"] = tab.route_instance_id;
  json["label"] = tab.label;
  json["params"] = ParamsToJson(tab.params);
  json["active_child_route"] = ChildRouteToJson(tab.active_child_route);
  if (tab.scroll_position) {
    // The library reads a braced list of pairs that each start with a string as an object, so this
    // gives {"top": ..., "left": ...} and not nested arrays.
    json["scroll_position"] = {{"top", tab.scroll_position->top},
                               {"left", tab.scroll_position->left}};
  }
  if (tab.temporary_open) json["temporary_open"] = true;
  if (!tab.child_route_params_history.empty()) {
    Json history = Json::object();
    for (const auto& [name, params] : tab.child_route_params_history) {
      history[name] = ParamsToJson(params);
    }
    json["child_route_params_history"] = std::move(history);
  }
  if (tab.overlay_panel) json["overlay_panel"] = OverlayToJson(*tab.overlay_panel);
  return json;
}

Json HistoryToJson(const TabHistory& history) {
  Json json;
  if (history.entries) {
    // A plain Json starts as null, so without this an empty list would be written as null and look
    // like an absent one.
    Json entries = Json::array();
    for (const auto& entry : *history.entries) {
      entries.push_back(
          {{"tab_id", entry.tab_id}, {"slot_id", entry.slot_id}, {"timestamp", entry.timestamp}});
    }
    json["entries"] = std::move(entries);
  } else {
    json["entries"] = nullptr;
  }
  json["current_index"] = history.current_index;
  json["is_navigating"] = history.is_navigating;
  return json;
}

// Mirrors Decoder::Slot, again by recursion. The id and the focus flag are always written; a zero
// size, an empty direction, a missing half, an empty tab list and a missing history are left out.
Json SlotToJson(const TabSlot& slot) {
  Json json;
  json["id"] = slot.id;
  json["focused"] = slot.focused;
  if (slot.panel_size != 0) json["panel_size"] = slot.panel_size;
  if (!slot.direction.empty()) json["direction"] = slot.direction;
  if (slot.left_or_top) json["left_or_top"] = SlotToJson(*slot.left_or_top);
  if (slot.right_or_bottom) json["right_or_bottom"] = SlotToJson(*slot.right_or_bottom);
  if (!slot.tabs.empty()) {
    Json tabs = Json::array();
    for (const auto& tab : slot.tabs) tabs.push_back(TabToJson(tab));
    json["tabs"] = std::move(tabs);
  }
  if (slot.tab_history) json["tab_history"] = HistoryToJson(*slot.tab_history);
  return json;
}

}  // namespace

base::Result<ConnectionViewState> ViewStateFromJson(const nlohmann::ordered_json& value) {
  ConnectionViewState state;
  Decoder decoder;
  if (!decoder.IsObject(value, "view state")) {
    // IsObject can return false without recording an error; such a value gives the initial, empty
    // state.
    if (!decoder.status().ok()) return decoder.status().error();
    return state;
  }
  // Has to come before Slot, whose recursion it protects. It measures the whole document, so deep
  // nesting inside params or in a field the decoder does not read is refused as well.
  if (DeeperThan(value, kMaxDepth)) return base::Error("cannot decode view state: nested too deeply");
  decoder.String(value, "connection_id", "", state.connection_id);
  if (const Json* slot = decoder.Object(value, "tab_slots", "")) {
    decoder.Slot(*slot, "tab_slots", state.tab_slots);
  }
  // One bad field anywhere rejects the whole document, so a caller never gets a workspace that was
  // decoded in part.
  if (!decoder.status().ok()) return decoder.status().error();
  return state;
}

nlohmann::ordered_json ViewStateToJson(const ConnectionViewState& state) {
  Json json;
  json["connection_id"] = state.connection_id;
  json["tab_slots"] = SlotToJson(state.tab_slots);
  return json;
}

}  // namespace zorv::uisettings
