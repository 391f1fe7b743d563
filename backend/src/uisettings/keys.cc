/*
 * Holds the fixed lists of accepted keys and answers by linear search whether a key is listed. The
 * match is exact, so case counts.
 */
#include "uisettings/keys.h"

#include <array>
#include <utility>

#include "base/uuid.h"

namespace zorv::uisettings {

namespace {

struct GlobalKey {
  std::string_view key;
  std::string_view default_value;  // empty: no default
};

// A new entry needs the size raised too; a size above the number of entries would add ones with an
// empty key.
constexpr std::array<GlobalKey, 7> kGlobalKeys{{
    {"theme", "dark"},
    {"sidebarSize", ""},
    {"sidebarCollapsed", "false"},
    {"kvSidebarSize", ""},
    {"autoFormat", "true"},
    {"windowOpenConnectionIn", "ask"},
    {"selectedNavigation", "explorer"},
}};

constexpr std::array<std::string_view, 4> kConnectionKeys{
    "navigation.streams_expanded",
    "navigation.kvs_expanded",
    "navigation.objectstores_expanded",
    "navigation.microservices_expanded",
};

}  // namespace

bool IsGlobalKey(std::string_view key, std::optional<std::string>* default_value) {
  for (const auto& entry : kGlobalKeys) {
    if (entry.key != key) continue;
    if (default_value) {
      // The reset clears what the caller's variable held before: "theme" yields "dark", while
      // "sidebarSize" returns true with no default.
      if (entry.default_value.empty()) {
        default_value->reset();
      } else {
        *default_value = std::string(entry.default_value);
      }
    }
    return true;
  }
  return false;
}

bool IsConnectionKey(std::string_view key) {
  for (auto allowed : kConnectionKeys) {
    if (allowed == key) return true;
  }
  return false;
}

}  // namespace zorv::uisettings
