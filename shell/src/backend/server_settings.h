#pragma once

#include <string>
#include <vector>

namespace zorv::backend {

// What the backend is started with and what the page learns through
// get_server_settings. Written once at set-up, then only read.
struct ServerSettings {
  std::string port;
  std::string app_data_dir;
  std::string app_log_dir;
  std::string app_config_dir;
  // Per-launch API secret; reaches the backend only through its environment.
  std::string token;
};

// `ServerSettings { port: "1", app_data_dir: "…", … }` without the token.
std::string DebugString(const ServerSettings& settings);

// The JSON text of the get_server_settings answer (fixed key order).
std::string ToJsonText(const ServerSettings& settings);

// --port P --app-data-dir D --app-log-dir L --app-config-dir C --log-mode file
std::vector<std::string> BackendArguments(const ServerSettings& settings);

// The shell's environment plus ZORV_API_TOKEN (replacing an inherited one).
std::vector<std::string> BackendEnvironment(char** parent_environment, const std::string& token);

// 32 random bytes as 64 lower-case hex characters.
std::string MakeApiToken();

inline constexpr char kTokenVariable[] = "ZORV_API_TOKEN";

}  // namespace zorv::backend
