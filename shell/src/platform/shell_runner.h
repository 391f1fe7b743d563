#pragma once

#include <functional>
#include <string>

#include "backend/server_settings.h"
#include "backend/sidecar.h"
#include "base/error.h"
#include "log/shell_log.h"
#include "platform/folders.h"

// The window system side of the shell. This header stays free of GTK and
// WebKit; a port to another platform provides RunShell() anew.
namespace zorv::shell_platform {

struct ShellServices {
  shell_log::ShellLog* log = nullptr;
  backend::Sidecar* sidecar = nullptr;
  backend::ServerSettings settings;
  AppFolders folders;
  std::string program_dir;
  // Test-only: evaluate page scripts read from standard input.
  bool automation = false;
};

struct ShellOutcome {
  int exit_code = 0;
  bool relaunch = false;
  // True when the event loop ended for a reason other than a "yes" to the
  // quit question or an exit/relaunch command, so the exit clean-up runs.
  bool needs_exit_cleanup = false;
};

ShellOutcome RunShell(int* argc, char*** argv, ShellServices& services);

}  // namespace zorv::shell_platform
