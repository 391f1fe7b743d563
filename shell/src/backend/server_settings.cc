/*
 * Turns the settings into the forms in which they leave the shell: log text, JSON for the page,
 * and the backend's arguments and environment. The token, made by MakeApiToken, appears only in
 * the JSON and the environment.
 */
#include "backend/server_settings.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/ascii.h"

namespace zorv::backend {

std::string DebugString(const ServerSettings& s) {
  return "ServerSettings { port: " + base::Quote(s.port) + ", app_data_dir: " + base::Quote(s.app_data_dir) +
         ", app_log_dir: " + base::Quote(s.app_log_dir) + ", app_config_dir: " +
         base::Quote(s.app_config_dir) + " }";
}

std::string ToJsonText(const ServerSettings& s) {
  nlohmann::ordered_json json;
  json["port"] = s.port;
  json["app_data_dir"] = s.app_data_dir;
  json["app_log_dir"] = s.app_log_dir;
  json["app_config_dir"] = s.app_config_dir;
  json["token"] = s.token;
  // With the replace handler, a path holding invalid UTF-8 yields replacement characters; the
  // default handler would throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The token must stay out of this list, because Sidecar::Start writes it to the log.
std::vector<std::string> BackendArguments(const ServerSettings& s) {
  return {"--port",           s.port,           "--app-data-dir", s.app_data_dir,
          "--app-log-dir",    s.app_log_dir,    "--app-config-dir", s.app_config_dir,
          "--log-mode",       "file"};
}

std::vector<std::string> BackendEnvironment(char** parent_environment, const std::string& token) {
  std::vector<std::string> env;
  const std::string prefix = std::string(kTokenVariable) + "=";
  for (char** entry = parent_environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view item(*entry);
    // The prefix includes the "=", so a variable whose name merely begins the same way is kept.
    // Dropping every inherited entry leaves the one added below as the only value.
    if (item.starts_with(prefix)) continue;
    env.emplace_back(item);
  }
  env.push_back(prefix + token);
  return env;
}

std::string MakeApiToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no entropy: nothing safe to do
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // The high half comes first: 0x4b becomes "4" and then "b".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace zorv::backend
