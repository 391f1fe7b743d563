/*
 * Converts the global settings between the model, a plain transfer struct and JSON. A request goes
 * from JSON through the struct to the model, an answer takes the opposite way.
 */
#include "globalsettings/dto.h"

#include "httputil/json_decode.h"

namespace zorv::globalsettings {

GlobalSettingsDTO GlobalSettingsToDTO(const GlobalSettings& settings) {
  return GlobalSettingsDTO{NscDTO{settings.nsc.binary_path}, settings.windows_shell};
}

GlobalSettings GlobalSettingsDTOToModel(const GlobalSettingsDTO& dto) {
  return GlobalSettings{NscSettings{dto.nsc.binary_path}, dto.windows_shell};
}

nlohmann::ordered_json ToJSON(const GlobalSettingsDTO& dto) {
  return {{"nsc", {{"binary_path", dto.nsc.binary_path}}}, {"windows_shell", dto.windows_shell}};
}

base::Result<GlobalSettingsDTO> GlobalSettingsDTOFromJSON(const nlohmann::ordered_json& json) {
  httputil::JsonDecoder decoder;
  GlobalSettingsDTO dto;
  if (decoder.IsObject(json, "global settings")) {
    // Without an nsc object the binary path stays empty, and the shell is still read.
    if (const auto* nsc = decoder.Object(json, "nsc", "")) {
      decoder.String(*nsc, "binary_path", "nsc", dto.nsc.binary_path);
    }
    decoder.String(json, "windows_shell", "", dto.windows_shell);
  }
  // The decoder keeps errors in its status, so one test after the reads covers them all.
  if (!decoder.status().ok()) return decoder.status().error();
  return dto;
}

}  // namespace zorv::globalsettings
