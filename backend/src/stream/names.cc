#include "stream/names.h"

#include <string>

#include "base/ascii.h"

namespace zorv::stream {

base::Status CheckStreamName(std::string_view name) {
  if (name.empty() || name.find_first_of(">*. /\\") != std::string_view::npos) {
    return base::Error(base::Quote(name) + " is not a valid stream name");
  }
  return base::Ok();
}

bool IsInternalStream(std::string_view name) {
  for (std::string_view prefix : {"KV_", "OBJ_", "$MQTT_"}) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace zorv::stream
