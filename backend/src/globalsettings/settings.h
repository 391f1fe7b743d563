// The settings that hold for every connection: the folder of the nsc tool
// and the Windows shell message transformations run their command through.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zorv::globalsettings {

inline constexpr const char* kDefaultWindowsShell = "cmd";

struct NscSettings {
  std::string binary_path;  // empty: none
};

struct GlobalSettings {
  NscSettings nsc;
  // "cmd", "powershell" or "wsl" as the web UI offers them; any text is
  // stored, and an empty one reads as "cmd".
  std::string windows_shell;
};

// The stored form: a MessagePack map {"NSC": {"BinaryPath": s}, "WindowsShell": s}.
std::string EncodeSettings(const GlobalSettings& settings);
// Unknown keys are skipped, missing ones leave their field empty.
base::Result<GlobalSettings> DecodeSettings(const std::string& bytes);

// The JSON of the routes: {"nsc": {"binary_path"}, "windows_shell"}.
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
// Keys match without regard to case; missing keys and nulls leave fields
// empty; a value of the wrong type is an error.
base::Result<GlobalSettingsDTO> GlobalSettingsDTOFromJSON(const nlohmann::ordered_json& json);

}  // namespace zorv::globalsettings
