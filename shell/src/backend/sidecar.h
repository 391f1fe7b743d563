#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/server_settings.h"
#include "base/error.h"
#include "base/thread_starter.h"
#include "log/shell_log.h"
#include "platform/child_process.h"
#include "platform/output_watcher.h"

namespace zorv::backend {

// Runs zorv-backend for the life of the application: starts it, relays its
// output into the shell log line by line and ends it on every way out.
// Every child it started stays tracked until KillAll(), so a child whose
// relay ended (read error, slot emptied) is still ended at exit.
//
// The application's own ways out stop the backend politely: SIGTERM, so
// that it ends its runs and transfers and closes its database as it does
// when stopped from outside, then SIGKILL when it has not ended within the
// grace period.
class Sidecar {
 public:
  // Long enough for the backend's own stop (it ends within about two
  // seconds even during a run), short enough that a quit never hangs.
  static constexpr std::chrono::milliseconds kStopGrace{3000};

  // start_thread starts the relay thread (a test hands one that refuses).
  explicit Sidecar(shell_log::ShellLog* log, std::chrono::milliseconds stop_grace = kStopGrace,
                   base::ThreadStarter start_thread = base::StartStdThread)
      : log_(log), stop_grace_(stop_grace), start_thread_(std::move(start_thread)) {}
  ~Sidecar();  // KillAll() + Join()
  Sidecar(const Sidecar&) = delete;
  Sidecar& operator=(const Sidecar&) = delete;

  // Starts the program with the backend arguments and environment and the
  // relay thread. On failure logs "Failed to spawn sidecar process: …" and
  // returns the error; the caller then ends the application with code 1.
  // A child whose relay thread cannot start is killed and reaped first.
  base::Status Start(const std::string& program, const ServerSettings& settings,
                     char** parent_environment);

  // The run-event handler's exit clean-up: takes the child out of the slot
  // and stops it politely (Stop), once; a second call logs "Cleanup already
  // performed.". Blocks for at most the grace period: call it once the
  // event loop has ended.
  void CleanupOnExit();

  // Stops every child still running politely: all are asked at once, and
  // those not ended within the grace period are killed. Blocks for at most
  // the grace period.
  void StopAll();

  // Kills every child ever started (each at most once).
  void KillAll();

  // Stops the relay and joins its thread (kills first, as an owner must).
  void Join();

  // For tests and diagnostics: the child in the slot, if any.
  std::shared_ptr<shell_platform::ChildProcess> current() const;

 private:
  void Relay(std::shared_ptr<shell_platform::ChildProcess> child);
  void EmptySlot();
  // Kills and reaps a child whose relay never started, and forgets it.
  void EndUnrelayed(const std::shared_ptr<shell_platform::ChildProcess>& child);
  // SIGTERM to each, then SIGKILL to those still running after the grace
  // period.
  void Stop(const std::vector<std::shared_ptr<shell_platform::ChildProcess>>& children);

  shell_log::ShellLog* log_;
  const std::chrono::milliseconds stop_grace_;
  const base::ThreadStarter start_thread_;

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
