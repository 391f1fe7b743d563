// The shell that runs a command line the user wrote, such as a message
// transformation command, for the shell chosen in the global settings.
#pragma once

#include <string>
#include <string_view>

namespace zorv::platform {

struct UserShell {
  std::string program;         // absolute path of the shell
  std::string command_switch;  // the argument that precedes the command text
};

// The choices are those of the global settings ("cmd", "powershell", "wsl").
// On this platform none of them exists: every choice, any other text
// included, runs the command with /bin/sh -c.
UserShell UserShellFor(std::string_view chosen_shell);

}  // namespace zorv::platform
