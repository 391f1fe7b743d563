// The UI setting keys the backend accepts, and the defaults of the global ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv::uisettings {

inline constexpr std::string_view kGlobalBucket = "ui-settings.global";
inline constexpr std::string_view kConnectionBucketPrefix = "ui-settings.connection.";

// True for a global key; `default_value` is set when the key has a default.
bool IsGlobalKey(std::string_view key, std::optional<std::string>* default_value = nullptr);
bool IsConnectionKey(std::string_view key);

// Connection IDs are UUIDs in their 36-character form. Only such IDs name a
// bucket, so a path cannot create buckets under arbitrary names.
bool IsValidConnectionID(std::string_view connection_id);

}  // namespace zorv::uisettings
