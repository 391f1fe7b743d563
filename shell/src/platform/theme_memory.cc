/*
 * Keeps one word in a small text file and checks it against the two accepted values both when
 * reading and when writing, so a damaged file counts as no stored value.
 */
#include "platform/theme_memory.h"

#include <fstream>
#include <system_error>

namespace zorv::shell_platform {

std::optional<std::string> ThemeMemory::Load() const {
  std::ifstream in(file_);
  if (!in) return std::nullopt;
  std::string theme;
  std::getline(in, theme);
  if (!IsTheme(theme)) return std::nullopt;
  return theme;
}

std::optional<base::Error> ThemeMemory::Store(std::string_view theme) const {
  if (!IsTheme(theme)) return base::Error("the theme must be light or dark");
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return base::Error("cannot create " + file_.parent_path().string() + ": " + ec.message());
  std::ofstream out(file_, std::ios::trunc);
  out << theme << '\n';
  // Closing flushes the buffered text, so the check below also catches a write that fails only at
  // that point, such as on a full disk.
  out.close();
  if (!out) return base::Error("cannot write " + file_.string());
  return std::nullopt;
}

}  // namespace zorv::shell_platform
