// The JSON of the global settings routes: {"nsc": {"binary_path"}, "windows_shell"}.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "globalsettings/settings.h"

namespace zorv::globalsettings {

struct NscDTO {
  std::string binary_path;
};

struct GlobalSettingsDTO {
  NscDTO nsc;
  std::string windows_shell;
};

GlobalSettingsDTO GlobalSettingsToDTO(const GlobalSettings& settings);
GlobalSettings GlobalSettingsDTOToModel(const GlobalSettingsDTO& dto);

nlohmann::ordered_json ToJSON(const GlobalSettingsDTO& dto);
// Read by the rules of httputil/json_decode.h: missing keys and nulls leave
// fields empty; a value of the wrong type is an error.
base::Result<GlobalSettingsDTO> GlobalSettingsDTOFromJSON(const nlohmann::ordered_json& json);

}  // namespace zorv::globalsettings
