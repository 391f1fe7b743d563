// Zorv: the desktop shell. Starts zorv-backend on a free port and shows the
// embedded web UI.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "backend/port_picker.h"
#include "backend/server_settings.h"
#include "backend/sidecar.h"
#include "config/app_config.h"
#include "log/shell_log.h"
#include "platform/current_process.h"
#include "platform/folders.h"
#include "platform/net_ports.h"
#include "platform/shell_runner.h"

namespace {

[[noreturn]] void Fatal(const std::string& message) {
  std::cerr << "Zorv: " << message << std::endl;
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any window or thread exists; the backend inherits it.
  zorv::shell_platform::SetEnvironmentVariable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");

  using namespace zorv;
  shell_platform::ShellServices services;
  bool debug_log = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) services.automation = true;
    // Keeps the backend's debug records in the log (left out otherwise: the
    // socket pings alone would push a day's records out of its 40 KB).
    if (std::strcmp(argv[i], "--debug-log") == 0) debug_log = true;
  }

  auto folders = shell_platform::ResolveAppFolders(config::kIdentifier, shell_platform::EnvironmentVariable);
  if (!folders.ok()) Fatal(folders.error().message());
  if (base::Status status = shell_platform::CreateFolders(folders->log); !status.ok()) {
    Fatal(status.error().message());
  }
  auto executable = shell_platform::CurrentExecutable();

  shell_log::ShellLog log;
  if (debug_log) log.set_min_level(shell_log::Level::kDebug);
  if (base::Status status = log.OpenFile(std::filesystem::path(folders->log) /
                                (std::string(config::kProductName) + ".log")); !status.ok()) {
    std::cerr << "Zorv: " << status.error().message() << std::endl;
  }

  auto port = backend::PickFreePort(shell_platform::RealPortProbes());
  if (!port) Fatal("no free port found for the backend");

  backend::ServerSettings settings{std::to_string(*port), folders->data, folders->log,
                                   folders->config, backend::MakeApiToken()};
  log.Info("Backend settings: " + backend::DebugString(settings));
  std::cout << "Backend will start on port " << settings.port << std::endl;

  backend::Sidecar sidecar(&log);
  services.log = &log;
  services.sidecar = &sidecar;
  services.settings = settings;
  services.folders = *folders;
  if (executable.ok()) {
    services.program_dir = std::filesystem::path(*executable).parent_path().string();
  }
  // The backend starts before the window is built, so that both come up at
  // the same time.
  if (!executable.ok()) {
    // The backend cannot be located: the application runs on without it and
    // the page shows that the backend is not reachable.
    std::cerr << "sidecar setup failed" << std::endl;
  } else if (base::Status status = sidecar.Start(services.program_dir + "/" + config::kBackendProgram,
                                                 settings, shell_platform::EnvironmentBlock());
             !status.ok()) {
    // Logged by the sidecar; the application ends before any window shows.
    sidecar.KillAll();
    sidecar.Join();
    return 1;
  }

  shell_platform::ShellOutcome outcome = shell_platform::RunShell(&argc, &argv, services);
  // The event loop has ended and the windows are gone: the backend gets its
  // grace period to stop here, on every way out.
  if (outcome.needs_exit_cleanup) sidecar.CleanupOnExit();
  sidecar.StopAll();
  sidecar.KillAll();
  sidecar.Join();
  log.SetPageSink(nullptr);

  if (outcome.relaunch && executable.ok()) {
    base::Error error =
        shell_platform::ReplaceProcess(*executable, std::vector<std::string>(argv + 1, argv + argc));
    log.Error("Failed to relaunch: " + error.message());
    return 1;
  }
  return outcome.exit_code;
}
