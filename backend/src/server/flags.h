// The command line of zorv-backend. Flags take one or two dashes; a value
// follows after '=' or as the next argument; a switch stands alone or takes
// "=true"/"=false"; integers are decimal or carry a 0x, 0o or 0b prefix
// (a leading 0 alone means octal). Parsing stops at the first argument that
// is not a flag, or after "--"; the rest is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorv::server {

struct Flags {
  int64_t port = 8882;
  bool pprof = false;
  bool verbose = false;
  std::string app_data_dir = ".";
  std::string app_config_dir = "./config";
  std::string app_log_dir = "./logs";
  std::string log_mode = "console";
  // Extra origins for CORS, the Origin check and socket upgrades (repeatable).
  std::vector<std::string> allow_origins;
};

// Parses the arguments that follow the program name. Fails with the parser's
// message for an undefined flag or a value that does not parse, and with an
// error of kind base::ErrorKind::kCancelled for -h/-help.
base::Result<Flags> ParseFlags(const std::vector<std::string>& args);

// "Usage of <program>:" and every flag with its kind, usage text and default.
std::string FlagUsage(std::string_view program);

}  // namespace zorv::server
