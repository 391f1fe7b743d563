/*
 * Recognises the streams behind other features by name prefix alone, with case-sensitive matching.
 */
#include "stream/internal_streams.h"

namespace zorv::stream {

bool IsInternalStream(std::string_view name) {
  for (std::string_view prefix : {"KV_", "OBJ_", "$MQTT_"}) {
    // substr stops at the name's end, so a name shorter than the prefix simply compares unequal.
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace zorv::stream
