#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace zorv::shell_platform {

// The application's folders on this platform (XDG base directories):
//   data   $XDG_DATA_HOME/<identifier>    (~/.local/share/<identifier>)
//   log    <data>/logs
//   config $XDG_CONFIG_HOME/<identifier>  (~/.config/<identifier>)
//   cache  $XDG_CACHE_HOME/<identifier>   (~/.cache/<identifier>)
struct AppFolders {
  std::string data;
  std::string log;
  std::string config;
  std::string cache;
  std::string home;
};

using EnvLookup = std::function<const char*(const char*)>;

// Fails when the home folder is unknown or a path is not valid UTF-8.
base::Result<AppFolders> ResolveAppFolders(const std::string& identifier,
                                           const EnvLookup& getenv_fn);

// Absolute path of the running program file.
base::Result<std::string> CurrentExecutable();

// Creates the folder and its parents.
base::Status CreateFolders(const std::string& path);

}  // namespace zorv::shell_platform
