// The settings that hold for every connection: the folder of the nsc tool
// and the Windows shell message transformations run their command through.
#pragma once

#include <string>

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

}  // namespace zorv::globalsettings
