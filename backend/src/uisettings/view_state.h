// The saved tab workspace of one connection: a tree of split panes whose
// leaves hold tabs. The backend stores it as the web UI sends it, apart from
// the normalisation of its JSON form (omitted empty keys, sorted keys inside
// params).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zorv::uisettings {

// Params are any JSON object or null; nlohmann::json keeps keys sorted and
// 64-bit integers exact.
using Params = nlohmann::json;

struct TabChildRoute {
  std::string route;
  std::string route_instance_id;
  Params params;
};

struct ScrollPosition {
  double top = 0;
  double left = 0;
};

struct OverlayPanel {
  std::string route;
  std::string route_instance_id;
  std::string label;
  double size = 0;
  std::string panel_mode;
  bool is_maximized = false;
  Params params;
  TabChildRoute active_child_route;
};

struct Tab {
  std::string id;
  std::optional<bool> active;
  std::string route;
  std::string route_instance_id;
  std::string label;
  Params params;
  TabChildRoute active_child_route;
  std::optional<ScrollPosition> scroll_position;
  bool temporary_open = false;
  std::map<std::string, Params> child_route_params_history;
  std::optional<OverlayPanel> overlay_panel;
};

struct TabHistoryEntry {
  std::string tab_id;
  std::string slot_id;
  int64_t timestamp = 0;
};

struct TabHistory {
  std::optional<std::vector<TabHistoryEntry>> entries;
  int64_t current_index = 0;
  bool is_navigating = false;
};

struct TabSlot {
  std::string id;
  bool focused = false;
  double panel_size = 0;
  std::string direction;
  std::unique_ptr<TabSlot> left_or_top;
  std::unique_ptr<TabSlot> right_or_bottom;
  std::vector<Tab> tabs;
  std::optional<TabHistory> tab_history;
};

struct ConnectionViewState {
  std::string connection_id;
  TabSlot tab_slots;
};

// Decodes a request body or a stored record. Keys match field names without
// regard to case (an exact match wins); unknown keys are ignored; a value of
// the wrong JSON type fails with a text naming its place.
base::Result<ConnectionViewState> ViewStateFromJson(const nlohmann::ordered_json& value);

// The JSON form, keys in record order, empty optional keys omitted.
nlohmann::ordered_json ViewStateToJson(const ConnectionViewState& state);

}  // namespace zorv::uisettings
