/*
 * Reads both fields through one decoder and asks for its status once at the end, so a request is
 * answered only when everything decoded.
 */
#include "backup/dto.h"

#include "httputil/json_decode.h"

namespace zorv::backup {

base::Result<BackupRequest> DecodeBackupRequest(const nlohmann::ordered_json& body) {
  httputil::JsonDecoder d;
  BackupRequest request;
  if (d.IsObject(body, "backup request")) {
    d.String(body, "destination", "", request.destination);
    d.StringList(body, "streams", "", request.streams);
  }
  if (!d.status().ok()) return d.status().error();
  return request;
}

}  // namespace zorv::backup
