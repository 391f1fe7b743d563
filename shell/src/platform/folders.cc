/*
 * Works out where the application keeps its files, finds the running program and creates folders.
 * ResolveAppFolders settles the home folder first, since it is the base for each XDG folder whose
 * variable is unset or relative. The environment is read through the passed lookup function.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/utf8.h"

namespace zorv::shell_platform {

namespace {

// With XDG_DATA_HOME set to /srv/data the result is /srv/data; with it unset or "data", it is home
// plus the fallback.
std::string BaseFolder(const EnvLookup& getenv_fn, const char* variable, const std::string& home,
                       const char* fallback) {
  const char* value = getenv_fn(variable);
  // The XDG rules ignore relative values.
  if (value != nullptr && value[0] == '/') return value;
  return home + fallback;
}

}  // namespace

base::Result<AppFolders> ResolveAppFolders(const std::string& identifier,
                                           const EnvLookup& getenv_fn) {
  std::string home;
  // An unset or relative HOME falls back to the user's passwd entry.
  if (const char* value = getenv_fn("HOME"); value != nullptr && value[0] == '/') {
    home = value;
  } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir) {
    home = entry->pw_dir;
  }
  // Trailing slashes are then stripped, so "/home/u/" becomes "/home/u", while a lone "/" stays.
  if (home.empty()) return base::Error("cannot determine the home folder");
  while (home.size() > 1 && home.back() == '/') home.pop_back();

  AppFolders folders;
  folders.home = home;
  folders.data = BaseFolder(getenv_fn, "XDG_DATA_HOME", home, "/.local/share") + "/" + identifier;
  folders.log = folders.data + "/logs";
  folders.config = BaseFolder(getenv_fn, "XDG_CONFIG_HOME", home, "/.config") + "/" + identifier;
  folders.cache = BaseFolder(getenv_fn, "XDG_CACHE_HOME", home, "/.cache") + "/" + identifier;
  // The log folder needs no check of its own, being the data folder plus ASCII text.
  for (const std::string* path : {&folders.data, &folders.config, &folders.cache}) {
    if (!base::IsValidUtf8(*path)) return base::Error("folder path is not valid unicode: " + *path);
  }
  return folders;
}

base::Result<std::string> CurrentExecutable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::Error("cannot find the program file: " + ec.message());
  return path.string();
}

base::Status CreateFolders(const std::string& path) {
  std::error_code ec;
  // A folder that already exists is not an error.
  std::filesystem::create_directories(path, ec);
  if (ec) return base::Error("failed to create folder " + path + ": " + ec.message());
  return base::Ok();
}

}  // namespace zorv::shell_platform
