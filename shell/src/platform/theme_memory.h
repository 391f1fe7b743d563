#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::shell_platform {

// The theme the page last applied ("light" or "dark"), kept in a file of the
// shell's own, so that the next start paints its first frame in that theme
// before the page has read its settings from the backend.
class ThemeMemory {
 public:
  explicit ThemeMemory(std::filesystem::path file) : file_(std::move(file)) {}

  // The kept theme; nothing when none is kept or the file holds something else.
  std::optional<std::string> Load() const;
  // Keeps "light" or "dark"; anything else is refused.
  std::optional<base::Error> Store(std::string_view theme) const;

  static bool IsTheme(std::string_view theme) { return theme == "light" || theme == "dark"; }

 private:
  std::filesystem::path file_;
};

}  // namespace zorv::shell_platform
