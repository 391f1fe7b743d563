#include "backup/dto.h"

namespace zorv::backup {

using OJson = nlohmann::ordered_json;

base::Result<BackupRequest> DecodeBackupRequest(const OJson& body) {
  const base::Error invalid("the body must be an object with the text destination and the list of texts streams",
                            base::ErrorKind::kInvalidArgument);
  if (!body.is_object()) return invalid;
  BackupRequest request;
  if (auto it = body.find("destination"); it != body.end() && !it->is_null()) {
    if (!it->is_string()) return invalid;
    request.destination = it->get<std::string>();
  }
  if (auto it = body.find("streams"); it != body.end() && !it->is_null()) {
    if (!it->is_array()) return invalid;
    for (const OJson& name : *it) {
      if (!name.is_string()) return invalid;
      request.streams.push_back(name.get<std::string>());
    }
  }
  return request;
}

}  // namespace zorv::backup
