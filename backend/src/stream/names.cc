#include "stream/names.h"

#include <string>

#include "base/ascii.h"

namespace zorv::stream {

base::Status CheckStreamName(std::string_view name) {
  // Control characters (tab, line feeds) would end the subject in the
  // protocol line, so they are refused with the rest.
  bool control = false;
  for (char c : name) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  if (name.empty() || control || name.find_first_of(">*. /\\") != std::string_view::npos) {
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
