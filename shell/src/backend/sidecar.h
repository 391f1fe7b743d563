#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/server_settings.h"
#include "base/error.h"
#include "log/shell_log.h"
#include "platform/child_process.h"
#include "platform/output_watcher.h"

namespace zorv::backend {

// Runs zorv-backend for the life of the application: starts it, relays its
// output into the shell log line by line and terminates it on every way out.
// Every child it started stays tracked until KillAll(), so a child whose
// relay ended (read error, slot emptied) is still killed at exit.
class Sidecar {
 public:
  explicit Sidecar(shell_log::ShellLog* log) : log_(log) {}
  ~Sidecar();  // KillAll() + Join()
  Sidecar(const Sidecar&) = delete;
  Sidecar& operator=(const Sidecar&) = delete;

  // Starts the program with the backend arguments and environment and the
  // relay thread. On failure logs "Failed to spawn sidecar process: …" and
  // returns the error; the caller then ends the application with code 1.
  base::Status Start(const std::string& program, const ServerSettings& settings,
                     char** parent_environment);

  // The run-event handler's exit clean-up: takes the child out of the slot
  // and kills it, once; a second call logs "Cleanup already performed.".
  void CleanupOnExit();

  // Kills every child ever started (each at most once).
  void KillAll();

  // Stops the relay and joins its thread (kills first, as an owner must).
  void Join();

  // For tests and diagnostics: the child in the slot, if any.
  std::shared_ptr<shell_platform::ChildProcess> current() const;

 private:
  void Relay(std::shared_ptr<shell_platform::ChildProcess> child);
  void EmptySlot();

  shell_log::ShellLog* log_;

  mutable std::mutex sidecar_state_;  // guards slot_
  std::shared_ptr<shell_platform::ChildProcess> slot_;

  std::mutex cleanup_state_;  // guards cleanup_done_; taken before sidecar_state_
  bool cleanup_done_ = false;

  std::mutex children_mutex_;
  std::vector<std::shared_ptr<shell_platform::ChildProcess>> children_;

  std::unique_ptr<shell_platform::OutputWatcher> watcher_;  // of the child the relay reads
  std::thread relay_thread_;
};

}  // namespace zorv::backend
