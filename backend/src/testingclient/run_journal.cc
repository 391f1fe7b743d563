/*
 * Keeps one run's record in memory under a lock and has a thread of its own write it to the run
 * storage. Each change goes through ModifyRun, which alters the record and raises a dirty flag;
 * the sync loop takes the flag, copies the record, writes the copy and passes it to the update
 * callback. A publish journal adds message totals, a second thread that turns the running total
 * into a per-second series, and a message store that stays open until Stop. Callers go from New
 * through the phase calls to RunPhaseComplete and then Stop, which joins the threads.
 */
#include "testingclient/run_journal.h"

#include <algorithm>
#include <filesystem>

#include "wal/message_store.h"

namespace zorv::testingclient {
namespace {

// RetryLastWrite starts from the same value, so a change here also moves the first retry.
constexpr auto kCooldown = std::chrono::milliseconds(100);
// A last write that failed is tried again after a pause that doubles from
// one cool-down up to kMaxRetryPause: a disk that gets room again is
// noticed within a few seconds, and a full one costs one small transaction
// every few seconds.
constexpr auto kMaxRetryPause = std::chrono::seconds(5);
// LastKnownTime in run_storage.cc counts one second for every entry of the series, so the two must
// change together.
constexpr auto kCountInterval = std::chrono::seconds(1);

}  // namespace

BaseRunJournal::BaseRunJournal(platform::Env& env, RunStorage* storage, BaseRunJournalOptions options)
    : storage_(storage),
      log_(options.log),
      on_update_(std::move(options.on_update)),
      keep_trying_(std::move(options.keep_trying)),
      run_(std::move(options.run)),
      env_(env),
      stop_(base::Context::NewRoot()) {
  // The writer sleeps on wake_cv_, not on the context, so a cancel has to be turned into a signal.
  // Taking wake_mu_ keeps that signal from falling between the writer's check of stop_ and its
  // wait.
  stop_handle_ = stop_->OnDone([this] {
    base::MutexLock lock(wake_mu_);
    wake_cv_.SignalAll();
  });
}

base::Result<std::unique_ptr<BaseRunJournal>> BaseRunJournal::New(platform::Env& env, RunStorage* storage,
                                                                   BaseRunJournalOptions options) {
  std::unique_ptr<BaseRunJournal> journal(new BaseRunJournal(env, storage, std::move(options)));
  if (base::Status started = journal->StartWriter(); !started.ok()) return started.error();
  return journal;
}

base::Status BaseRunJournal::StartWriter() {
  auto writer = env_.StartThread([this] { RunSyncLoop(); });
  if (!writer.ok()) return base::Error::Wrap("cannot start the run's journal", writer.error());
  writer_ = std::move(writer).value();
  return base::Ok();
}

BaseRunJournal::~BaseRunJournal() {
  BaseRunJournal::Stop();
  // The callback uses wake_mu_ and wake_cv_ through this, so it has to go before those members do.
  stop_->RemoveOnDone(stop_handle_);
}

// The cancel comes first because the loop ends only on it, and a join before it would not return.
// A second call finds no joinable thread and does nothing more. Not to be called from on_update,
// which can run on the writer thread and would then join itself.
void BaseRunJournal::Stop() {
  stop_->Cancel();
  if (writer_.joinable()) writer_.join();
}

// The change runs with mu_ held, so it must not call Snapshot or ModifyRun. The flag is raised
// only after the change: raised before it, the writer could take the flag, copy the old record and
// leave the change unwritten.
void BaseRunJournal::ModifyRun(const std::function<void(Run&)>& change) {
  {
    base::MutexLock lock(mu_);
    change(run_);
  }
  MarkDirty();
}

void BaseRunJournal::StartSetupPhase() {
  ModifyRun([](Run& run) {
    const auto now = std::chrono::system_clock::now();
    run.setup_phase_start = now;
    run.started = now;
  });
}

base::Status BaseRunJournal::StartRunPhase() {
  ModifyRun([](Run& run) {
    const auto now = std::chrono::system_clock::now();
    run.setup_phase_end = now;
    if (run.setup_phase_start) run.setup_phase_duration = now - *run.setup_phase_start;
    run.run_phase_start = now;
  });
  return base::Ok();
}

void BaseRunJournal::RunPhaseComplete(const base::Status& result) {
  ModifyRun([&](Run& run) {
    const auto now = std::chrono::system_clock::now();
    run.run_phase_end = now;
    // A run that failed in its setup phase has no run-phase start: it then
    // keeps a zero duration instead of one measured from the zero time.
    if (run.run_phase_start) run.run_phase_duration = now - *run.run_phase_start;
    if (!result.ok()) run.run_phase_error = result.error().message();
  });
}

Run BaseRunJournal::Snapshot() const {
  base::MutexLock lock(mu_);
  return run_;
}

void BaseRunJournal::MarkDirty() {
  // Only the change that raises the flag wakes the write task; the flag
  // covers every change after it until the task takes it.
  if (!dirty_.exchange(true)) {
    base::MutexLock lock(wake_mu_);
    wake_cv_.SignalAll();
  }
}

bool BaseRunJournal::TakeDirty() { return dirty_.exchange(false); }

BaseRunJournal::Wake BaseRunJournal::WaitForChange(std::optional<base::Clock::time_point> deadline) {
  base::MutexLock lock(wake_mu_);
  while (true) {
    // The flag is looked at before the stop, so a change made just before Stop is still reported
    // and written.
    if (TakeDirty()) return Wake::kDirty;
    if (stop_->Done()) return Wake::kStopped;
    if (!deadline) {
      wake_cv_.Wait(wake_mu_);
    } else if (!wake_cv_.WaitUntil(wake_mu_, *deadline)) {
      return Wake::kTimer;
    }
  }
}

bool BaseRunJournal::WaitForStop(base::Clock::time_point deadline) {
  base::MutexLock lock(wake_mu_);
  // MarkDirty signals the same condition variable; the predicate looks at the stop alone, so new
  // changes do not cut the cool-down short.
  return wake_cv_.WaitUntil(wake_mu_, deadline, [&] { return stop_->Done(); });
}

// For example, a change at 0 ms is written at once, and changes at 20 ms and 60 ms are written
// together when the cool-down ends at about 100 ms.
void BaseRunJournal::RunSyncLoop() {
  const std::string run_id = Snapshot().id;
  log_.Info("sync loop started", {{"runID", run_id}});
  while (true) {
    if (WaitForChange(std::nullopt) == Wake::kDirty) {
      SyncMetadata();
      if (!WaitCooldown()) {
        log_.Info("sync loop exiting after cooldown", {{"runID", run_id}});
        RetryLastWrite(run_id);
        return;
      }
      continue;
    }
    log_.Info("sync loop context cancelled", {{"runID", run_id}});
    // WaitForChange saw no change before it reported the stop, so the flag is up here only if a
    // change came in after that look.
    if (TakeDirty()) {
      log_.Info("final sync on context cancel", {{"runID", run_id}});
      SyncMetadata();
    } else {
      log_.Info("no pending dirty on context cancel", {{"runID", run_id}});
    }
    RetryLastWrite(run_id);
    return;
  }
}

// Runs on the writer thread, so Stop waits for as long as this goes on. The pauses are 100, 200,
// 400, 800, 1600 and 3200 ms, then 5 s each, as 6400 ms is over the limit.
void BaseRunJournal::RetryLastWrite(const std::string& run_id) {
  if (!keep_trying_) return;
  std::chrono::milliseconds pause = kCooldown;
  while (unsaved_.load()) {
    if (keep_trying_->WaitFor(pause)) {
      log_.Warn("run's last state not saved: the backend is ending", {{"runID", run_id}});
      return;
    }
    pause = std::min<std::chrono::milliseconds>(pause * 2, kMaxRetryPause);
    log_.Info("retrying the run's last write", {{"runID", run_id}});
    // A new snapshot takes in changes made since the failed write. The callback was already called
    // after that write and is not called for a retry.
    Write(Snapshot());
  }
}

// Changes during the cool-down are not taken one by one: whatever is
// pending when it ends is written once.
bool BaseRunJournal::WaitCooldown() {
  const bool stopped = WaitForStop(base::Clock::now() + kCooldown);
  // Also done when the stop cut the wait short, since the loop exits next without looking at the
  // flag again.
  if (TakeDirty()) SyncMetadata();
  return !stopped;
}

bool BaseRunJournal::SyncMetadata() {
  // The storage and the callback work on a copy, so a slow disk does not hold mu_ and block
  // ModifyRun.
  const Run copy = Snapshot();
  log_.Info("syncing run metadata", {{"runID", copy.id}});
  const bool saved = Write(copy);
  if (on_update_) {
    log_.Debug("calling onUpdate callback", {{"runID", copy.id}});
    on_update_(copy);
  }
  return saved;
}

bool BaseRunJournal::Write(const Run& copy) {
  if (auto s = storage_->UpdateRun(copy); !s.ok()) {
    log_.Error("failed to sync run metadata", {logging::Err(s.error())});
    unsaved_.store(true);
    return false;
  }
  unsaved_.store(false);
  return true;
}

base::Result<std::unique_ptr<PublishRunJournal>> PublishRunJournal::New(platform::Env& env, int64_t count,
                                                                        RunStorage* storage,
                                                                        BaseRunJournalOptions options) {
  // The path is read before options is moved into the journal, and a store that fails to open ends
  // the call before a thread exists.
  auto store = wal::MessageStore::New(env, std::filesystem::path(options.run.run_dir) / "published_messages",
                                      /*read_only=*/false, options.log);
  if (!store.ok()) return base::Error::Wrap("failed to create published messages message store", store.error());
  PublishDetails details;
  // A count of 0 or -5 becomes 1.
  details.messages_to_publish = count < 1 ? 1 : count;
  options.run.publish_details = details;
  std::unique_ptr<PublishRunJournal> journal(
      new PublishRunJournal(env, storage, std::move(options), std::move(store).value()));
  if (base::Status started = journal->StartWriter(); !started.ok()) return started.error();
  // Runs on the caller's thread. A failure does not fail New; it leaves unsaved_ set until a later
  // write succeeds.
  journal->SyncMetadata();
  return journal;
}

PublishRunJournal::PublishRunJournal(platform::Env& env, RunStorage* storage, BaseRunJournalOptions options,
                                     std::unique_ptr<wal::MessageStore> store)
    : BaseRunJournal(env, storage, std::move(options)), published_messages_(std::move(store)) {}

// The counter thread uses this class's members, so it must end before they are destroyed; the base
// destructor would be too late.
PublishRunJournal::~PublishRunJournal() { PublishRunJournal::Stop(); }

void PublishRunJournal::Stop() {
  // The counter goes first because its last entry is one more change, which the writer must still
  // be running to save.
  StopCounter();
  BaseRunJournal::Stop();
  if (published_messages_) {
    if (auto s = published_messages_->Close(); !s.ok()) {
      log().Error("failed to close published messages store", {logging::Err(s.error())});
    }
    published_messages_.reset();
  }
}

base::Status PublishRunJournal::StartRunPhase() {
  BaseRunJournal::StartRunPhase().IgnoreError();  // it cannot fail
  base::MutexLock lock(counter_mu_);
  // A second call while the counter runs starts no other one, and none starts once the journal is
  // stopped.
  if (counter_.joinable() || stop_ctx()->Done()) return base::Ok();
  // A child of the stop context: RunPhaseComplete can end the counter alone while the writer goes
  // on, and Stop ends both.
  counter_stop_ = base::Context::WithCancel(stop_ctx());
  auto counter = env().StartThread([this, stop = counter_stop_] { CountPerSecond(stop); });
  if (!counter.ok()) return base::Error::Wrap("cannot start counting the messages per second", counter.error());
  counter_ = std::move(counter).value();
  return base::Ok();
}

void PublishRunJournal::RunPhaseComplete(const base::Status& result) {
  StopCounter();
  BaseRunJournal::RunPhaseComplete(result);
}

void PublishRunJournal::StopCounter() {
  base::MutexLock lock(counter_mu_);
  if (counter_stop_) counter_stop_->Cancel();
  // Joins with counter_mu_ held, so CountPerSecond must never take that lock.
  if (counter_.joinable()) counter_.join();
}

int64_t PublishRunJournal::MessagesPublished() const {
  const Run run = Snapshot();
  return run.publish_details ? run.publish_details->messages_published : 0;
}

// Each entry is the growth of the total since the one before: totals of 40, 100 and 100 at the
// ticks give 40, 60 and 0, and a stop at 130 adds 30.
void PublishRunJournal::CountPerSecond(base::ContextPtr stop) {
  int64_t taken = 0;
  auto next_tick = base::Clock::now() + kCountInterval;
  auto append = [this](int64_t n) {
    ModifyRun([n](Run& run) {
      if (!run.publish_details) return;
      auto& series = run.publish_details->msgs_per_second;
      if (!series) series.emplace();
      series->push_back(n);
    });
  };
  while (!stop->WaitFor(next_tick - base::Clock::now())) {
    // Stepping from the planned tick and not from the present time keeps small delays from adding
    // up.
    next_tick += kCountInterval;
    const int64_t published = MessagesPublished();
    append(published - taken);
    taken = published;
  }
  const int64_t published = MessagesPublished();
  // A full second without messages gets its 0 so that later entries keep their place, but an empty
  // last part adds nothing.
  if (published - taken > 0) append(published - taken);
}

void PublishRunJournal::TrackMessage(int64_t size) {
  ModifyRun([size](Run& run) {
    // New sets publish_details before the journal is handed out, and the tracking methods rely on
    // it without a check.
    PublishDetails& d = *run.publish_details;
    ++d.messages_published;
    d.total_bytes_published += size;
    if (d.min_msg_size == 0 || d.min_msg_size > size) d.min_msg_size = size;
    if (d.max_msg_size < size) d.max_msg_size = size;
  });
}

void PublishRunJournal::Track(const PublishTally& tally) {
  if (tally.empty()) return;
  ModifyRun([&tally](Run& run) {
    PublishDetails& d = *run.publish_details;
    d.messages_published += tally.messages;
    d.total_bytes_published += tally.bytes;
    // A tally can hold template times and no message. Its min_size of 0 would then replace a
    // recorded minimum of, say, 120.
    if (tally.messages > 0) {
      if (d.min_msg_size == 0 || d.min_msg_size > tally.min_size) d.min_msg_size = tally.min_size;
      if (d.max_msg_size < tally.max_size) d.max_msg_size = tally.max_size;
    }
    d.template_exec_durations.subject += tally.subject_template;
    d.template_exec_durations.data += tally.data_template;
    d.template_exec_durations.headers += tally.headers_template;
  });
}

void PublishRunJournal::TrackFlushDurationAfterAllMsgs(std::chrono::nanoseconds d) {
  ModifyRun([d](Run& run) { run.publish_details->flush_duration_after_all_msgs = d; });
}

}  // namespace zorv::testingclient
