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

}  // namespace zorv::uisettings
