#include "uisettings/view_state.h"

#include <limits>
#include <string_view>
#include <utility>

#include "httputil/json_fields.h"

namespace zorv::uisettings {

namespace {

using Json = nlohmann::ordered_json;

// Deeper documents are refused before the recursive decoding starts; the web
// UI's workspaces are a few levels deep.
constexpr size_t kMaxDepth = 1000;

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

std::string TypeName(const Json& value) {
  if (value.is_number()) return "number";
  return value.type_name();  // "string", "boolean", "array", "object"
}

// Reads typed fields, keeping the first failure. JSON null leaves a field as
// it is (absent), like a missing key.
class Decoder {
 public:
  const base::Status& error() const { return error_; }

  void Fail(const std::string& path, std::string_view expected, const Json& got) {
    if (!error_) {
      error_ = base::Error("cannot decode " + path + ": expected " + std::string(expected) +
                           ", got " + TypeName(got));
    }
  }

  // The field's value, or nullptr when absent or null.
  static const Json* Field(const Json& object, std::string_view name) {
    const Json* value = httputil::FindField(object, name);
    return value && !value->is_null() ? value : nullptr;
  }

  static std::string Path(const std::string& parent, std::string_view name) {
    return parent.empty() ? std::string(name) : parent + "." + std::string(name);
  }

  void String(const Json& object, std::string_view name, const std::string& parent,
              std::string& out) {
    const Json* value = Field(object, name);
    if (!value) return;
    if (!value->is_string()) return Fail(Path(parent, name), "string", *value);
    out = value->get<std::string>();
  }

  void Bool(const Json& object, std::string_view name, const std::string& parent, bool& out) {
    const Json* value = Field(object, name);
    if (!value) return;
    if (!value->is_boolean()) return Fail(Path(parent, name), "boolean", *value);
    out = value->get<bool>();
  }

  void OptionalBool(const Json& object, std::string_view name, const std::string& parent,
                    std::optional<bool>& out) {
    const Json* value = Field(object, name);
    if (!value) return;
    bool flag = false;
    Bool(object, name, parent, flag);
    if (value->is_boolean()) out = flag;
  }

  void Double(const Json& object, std::string_view name, const std::string& parent,
              double& out) {
    const Json* value = Field(object, name);
    if (!value) return;
    if (!value->is_number()) return Fail(Path(parent, name), "number", *value);
    out = value->get<double>();
  }

  void Int64(const Json& object, std::string_view name, const std::string& parent,
             int64_t& out) {
    const Json* value = Field(object, name);
    if (!value) return;
    if (value->is_number_unsigned()) {
      auto number = value->get<uint64_t>();
      if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Fail(Path(parent, name), "64-bit integer", *value);
      }
      out = static_cast<int64_t>(number);
    } else if (value->is_number_integer()) {
      out = value->get<int64_t>();
    } else {
      Fail(Path(parent, name), "integer", *value);
    }
  }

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

  // The object of a nested record, or nullptr when absent, null or wrong.
  const Json* Object(const Json& object, std::string_view name, const std::string& parent) {
    const Json* value = Field(object, name);
    if (!value) return nullptr;
    if (!value->is_object()) {
      Fail(Path(parent, name), "object", *value);
      return nullptr;
    }
    return value;
  }

  const Json* Array(const Json& object, std::string_view name, const std::string& parent) {
    const Json* value = Field(object, name);
    if (!value) return nullptr;
    if (!value->is_array()) {
      Fail(Path(parent, name), "array", *value);
      return nullptr;
    }
    return value;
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
    String(object, "label", path, panel.label);
    Double(object, "size", path, panel.size);
    String(object, "panel_mode", path, panel.panel_mode);
    Bool(object, "is_maximized", path, panel.is_maximized);
    ParamsField(object, "params", path, panel.params);
    if (const Json* child = Object(object, "active_child_route", path)) {
      panel.active_child_route = ChildRoute(*child, Path(path, "active_child_route"));
    }
    return panel;
  }

  Tab DecodeTab(const Json& object, const std::string& path) {
    Tab tab;
    String(object, "id", path, tab.id);
    OptionalBool(object, "active", path, tab.active);
    String(object, "route", path, tab.route);
    String(object, "route_instance_id", path, tab.route_instance_id);
    String(object, "label", path, tab.label);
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
        history.entries->push_back(std::move(entry));
      }
    }
    Int64(object, "current_index", path, history.current_index);
    Bool(object, "is_navigating", path, history.is_navigating);
    return history;
  }

  void Slot(const Json& object, const std::string& path, TabSlot& slot) {
    String(object, "id", path, slot.id);
    Bool(object, "focused", path, slot.focused);
    Double(object, "panel_size", path, slot.panel_size);
    String(object, "direction", path, slot.direction);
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
          if (!item.is_null()) Fail(item_path, "object", item);
          slot.tabs.emplace_back();
        }
      }
    }
    if (const Json* history = Object(object, "tab_history", path)) {
      slot.tab_history = History(*history, Path(path, "tab_history"));
    }
  }

 private:
  base::Status error_;
};

Json ParamsToJson(const Params& params) { return Json(params); }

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
  if (value.is_null()) return state;
  if (!value.is_object()) {
    return base::Error("cannot decode view state: expected object, got " + TypeName(value));
  }
  if (DeeperThan(value, kMaxDepth)) return base::Error("cannot decode view state: nested too deeply");
  Decoder decoder;
  decoder.String(value, "connection_id", "", state.connection_id);
  if (const Json* slot = decoder.Object(value, "tab_slots", "")) {
    decoder.Slot(*slot, "tab_slots", state.tab_slots);
  }
  if (decoder.error()) return *decoder.error();
  return state;
}

nlohmann::ordered_json ViewStateToJson(const ConnectionViewState& state) {
  Json json;
  json["connection_id"] = state.connection_id;
  json["tab_slots"] = SlotToJson(state.tab_slots);
  return json;
}

}  // namespace zorv::uisettings
