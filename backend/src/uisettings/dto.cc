/*
 * Decodes the body of a setting request and encodes a setting value for the answer.
 */
#include "uisettings/dto.h"

#include "httputil/json_decode.h"
#include "httputil/json_text.h"

namespace zorv::uisettings {

base::Result<std::string> SettingValueFromJSON(const nlohmann::ordered_json& body) {
  httputil::JsonDecoder decoder;
  std::string key;
  std::string value;
  if (decoder.IsObject(body, "setting")) {
    decoder.String(body, "key", "", key);
    decoder.FreeText(body, "value", "", value);
  }
  // The decoder keeps a failure from the calls above, so one check covers the body's type and both
  // fields.
  if (!decoder.status().ok()) return decoder.status().error();
  return value;
}

std::string SettingValueText(const std::string& value) {
  return httputil::ToJsonText(nlohmann::ordered_json(value), /*escape_html=*/true);
}

}  // namespace zorv::uisettings
