// The JSON views of the backup routes.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zorv::backup {

struct BackupRequest {
  std::string destination;
  std::vector<std::string> streams;
};

// {"destination": text, "streams": [text, ...]}; missing keys are empty.
base::Result<BackupRequest> DecodeBackupRequest(const nlohmann::ordered_json& body);

}  // namespace zorv::backup
