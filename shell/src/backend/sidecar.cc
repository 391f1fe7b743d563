/*
 * Runs the backend as a child process and copies its output to the log. Start records the child
 * both in slot_, the one CleanupOnExit stops, and in children_, which StopAll and KillAll go
 * through, then hands it to a relay thread. Relay reads through watcher_ until the child ends,
 * reading fails or Join wakes it, and except when woken empties the slot. The slot and the list
 * have a mutex each; watcher_ has none and relies on being created before the thread starts and
 * destroyed after it is joined.
 */
#include "backend/sidecar.h"

#include <algorithm>

#include "backend/backend_line.h"
#include "backend/line_splitter.h"

namespace zorv::backend {

namespace {

// Parts are not quoted, so a path with blanks reads like several arguments; the result is meant
// for the log only.
std::string JoinWithBlanks(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += ' ';
    joined += part;
  }
  return joined;
}

}  // namespace

Sidecar::~Sidecar() {
  // Needed although Join kills too: Join returns at once when there is no relay thread to join.
  KillAll();
  Join();
}

base::Status Sidecar::Start(const std::string& program, const ServerSettings& settings,
                            char** parent_environment) {
  std::vector<std::string> args = BackendArguments(settings);
  log_->Info("backend args: " + JoinWithBlanks(args));
  auto child = shell_platform::ChildProcess::Spawn(program, args,
                                             BackendEnvironment(parent_environment, settings.token));
  if (!child.ok()) {
    log_->Error("Failed to spawn sidecar process: " + child.error().message());
    return child.error();
  }
  std::shared_ptr<shell_platform::ChildProcess> process = std::move(child).value();
  {
    std::lock_guard lock(children_mutex_);
    children_.push_back(process);
  }
  {
    std::lock_guard lock(sidecar_state_);
    slot_ = process;
  }
  // Must exist before the thread starts, since Relay uses it from its first step.
  watcher_ = std::make_unique<shell_platform::OutputWatcher>(*process);
  // The thread captures its own reference, so the child stays alive for Relay even after the slot
  // is emptied.
  auto relay = start_thread_([this, process] { Relay(process); });
  if (!relay.ok()) {
    const base::Error why = base::Error::Wrap("cannot start the output relay", relay.error());
    log_->Error("Failed to spawn sidecar process: " + why.message());
    EndUnrelayed(process);
    return why;
  }
  // The member must not hold a joinable thread here: assigning over one terminates the program. A
  // further Start therefore needs a Join first.
  relay_thread_ = std::move(relay).value();
  return base::Ok();
}

void Sidecar::EndUnrelayed(const std::shared_ptr<shell_platform::ChildProcess>& child) {
  EmptySlot();
  // No relay thread is running on this path, so the watcher can go without a join.
  watcher_.reset();
  if (base::Status status = child->Kill(); !status.ok()) {
    log_->Error("Failed to kill child process: " + status.error().message());
  }
  child->Wait();
  std::lock_guard lock(children_mutex_);
  std::erase(children_, child);
}

void Sidecar::EmptySlot() {
  std::lock_guard lock(sidecar_state_);
  slot_.reset();
}

// Returns a shared reference, so the child object stays valid for the caller even if the slot is
// emptied right afterwards.
std::shared_ptr<shell_platform::ChildProcess> Sidecar::current() const {
  std::lock_guard lock(sidecar_state_);
  return slot_;
}

void Sidecar::Relay(std::shared_ptr<shell_platform::ChildProcess> child) {
  // One splitter for each stream, so that half a line of standard output is never joined to a
  // piece of standard error.
  LineSplitter out_lines, err_lines;
  // Each line keeps the name of the stream it came from and goes to the log
  // at its record's own level (LevelOfBackendLine: notes at info, other
  // lines info for standard output, error for standard error).
  auto emit = [this](bool is_stdout, const std::vector<std::string>& lines) {
    const shell_log::Level fallback = is_stdout ? shell_log::Level::kInfo : shell_log::Level::kError;
    for (const auto& line : lines) {
      log_->Write(LevelOfBackendLine(line, fallback), (is_stdout ? "[SIDECAR_OUT]: " : "[SIDECAR_ERR]: ") + line);
    }
  };
  std::string read_error;
  bool stopped = false;
  // A read error is tested only here, after the batch that carried it has been logged, so output
  // read before the failure is not lost.
  while (watcher_->open() && read_error.empty()) {
    // The time limit brings the loop round about every 200 ms on a silent pipe, which gives the
    // exit test below its chance.
    shell_platform::OutputBatch batch = watcher_->Wait(std::chrono::milliseconds(200));
    if (batch.woken) {
      stopped = true;
      break;
    }
    read_error = batch.error;
    for (int i = 0; i < 2; ++i) {
      LineSplitter& lines = i == 0 ? out_lines : err_lines;
      if (!batch.data[i].empty()) emit(i == 0, lines.Feed(batch.data[i]));
      // A stream that ends without a line end still has its last line logged. Finish empties the
      // splitter, so the second Finish after the loop does not repeat it.
      if (batch.ended[i]) emit(i == 0, lines.Finish());
    }
    // Output pipes may stay open after the backend died (inherited by its own
    // children); the termination still has to be seen.
    if (batch.timed_out && child->HasExited()) break;
  }
  if (stopped) {
    // Shut down by the owner: nothing more is reported.
  } else if (!read_error.empty()) {
    log_->Error("[SIDECAR_PROC_ERROR]: " + read_error);
    // The child may still be running here. It leaves the slot but stays in children_, where
    // StopAll and KillAll can still reach it.
    EmptySlot();
  } else {
    // Leaving the loop because the child exited can happen before a stream reports its end, so a
    // partial line may still be waiting.
    emit(true, out_lines.Finish());
    emit(false, err_lines.Finish());
    // When both streams closed while the child still runs, this blocks until it ends.
    shell_platform::Termination termination = child->Wait();
    log_->Info("[SIDECAR_TERM]: " + shell_platform::DebugString(termination));
    EmptySlot();
  }
  log_->Info("Sidecar event processing loop finished.");
}

void Sidecar::CleanupOnExit() {
  log_->Info("Exit requested");
  // Held during the whole stop, so a second caller on another thread waits for the first to finish
  // and then finds cleanup_done_ set.
  std::lock_guard cleanup(cleanup_state_);
  if (cleanup_done_) {
    log_->Info("Cleanup already performed.");
    return;
  }
  log_->Info("Performing sidecar cleanup...");
  std::shared_ptr<shell_platform::ChildProcess> child;
  {
    // Released before Stop, which may wait for the whole grace period; the relay needs this mutex
    // to empty the slot when the child ends.
    std::lock_guard lock(sidecar_state_);
    child = std::move(slot_);
    slot_.reset();
  }
  if (child) {
    log_->Info("Attempting to kill sidecar process...");
    Stop({child});
  } else {
    log_->Info("Sidecar process already terminated or was not running.");
  }
  cleanup_done_ = true;
}

void Sidecar::StopAll() {
  std::vector<std::shared_ptr<shell_platform::ChildProcess>> running;
  {
    std::lock_guard lock(children_mutex_);
    for (const auto& child : children_) {
      // Collected under the lock but stopped after it is released, so the wait in Stop does not
      // block others that need children_.
      if (!child->HasExited()) running.push_back(child);
    }
  }
  Stop(running);
}

void Sidecar::Stop(const std::vector<std::shared_ptr<shell_platform::ChildProcess>>& children) {
  const std::string grace = std::to_string(stop_grace_.count()) + " ms";
  for (const auto& child : children) {
    // A failed signal is only logged; the child still goes through the wait and, if need be, the
    // kill below.
    if (base::Status status = child->Terminate(); !status.ok()) {
      log_->Error("Failed to send the stop signal to the sidecar process: " + status.error().message());
    } else {
      log_->Info("Sidecar stop signal sent; waiting up to " + grace + " for it to end.");
    }
  }
  // One deadline serves all children, so the waits do not add up: with 3000 ms, if the first child
  // takes 2000 ms, the second has about 1000 ms left.
  const auto deadline = std::chrono::steady_clock::now() + stop_grace_;
  for (const auto& child : children) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed, left is negative; raised to zero, it still lets a child that
    // has already ended be seen before the kill.
    if (child->WaitForExit(std::max(left, std::chrono::milliseconds(0)))) {
      log_->Info("Sidecar process ended after the stop signal.");
      continue;
    }
    log_->Info("Sidecar process still running after " + grace + "; sending the kill signal.");
    if (base::Status status = child->Kill(); !status.ok()) {
      log_->Error("Failed to kill sidecar process during exit: " + status.error().message());
    } else {
      log_->Info("Sidecar kill signal sent successfully.");
    }
  }
}

void Sidecar::KillAll() {
  std::lock_guard lock(children_mutex_);
  for (const auto& child : children_) {
    if (base::Status status = child->Kill(); !status.ok()) {
      log_->Error("Failed to kill child process: " + status.error().message());
    }
  }
}

void Sidecar::Join() {
  // Makes a repeated call harmless, such as the destructor's after an explicit Join.
  if (!relay_thread_.joinable()) return;
  KillAll();
  // Ends the relay's wait at once, even when a process started by the backend keeps the pipes
  // open. A relay stopped this way logs no termination.
  watcher_->Wake();
  relay_thread_.join();
  {
    std::lock_guard lock(children_mutex_);
    // A woken relay leaves without waiting for its child, so the children are reaped here.
    for (const auto& child : children_) child->Wait();
  }
  // Only after the join, because the relay thread uses the watcher until it ends.
  watcher_.reset();
}

}  // namespace zorv::backend
