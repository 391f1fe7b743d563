// The bookkeeping of one run: the run record under a lock, written to the
// run storage shortly after every change (at once after a quiet spell, then
// at most once per 100 ms cool-down) and handed to a callback after every
// write. A publish run's journal adds its counters and a messages-per-second
// series.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "testingclient/run.h"
#include "testingclient/run_storage.h"

namespace zorv::wal {
class MessageStore;
}

namespace zorv::testingclient {

struct BaseRunJournalOptions {
  Run run;
  logging::Logger log;
  // Receives a copy of the record after each write; may be empty.
  std::function<void(const Run&)> on_update;
  // While it lasts, a last write that failed (a full disk) is tried again
  // until it lands; the backend's end ends the trying, and the next start
  // ends the run in its record. None: the last write is tried once.
  base::ContextPtr keep_trying;
};

class BaseRunJournal {
 public:
  // A journal with its write task started through env; fails when the
  // task's thread cannot start.
  static base::Result<std::unique_ptr<BaseRunJournal>> New(platform::Env& env, RunStorage* storage,
                                                           BaseRunJournalOptions options);
  // Stop(), if it was not called.
  virtual ~BaseRunJournal();
  BaseRunJournal(const BaseRunJournal&) = delete;
  BaseRunJournal& operator=(const BaseRunJournal&) = delete;

  void ModifyRun(const std::function<void(Run&)>& change) EXCLUDES(mu_);
  void StartSetupPhase();
  // Fails when a task the run phase needs cannot start.
  virtual base::Status StartRunPhase();
  // Records the end of the run; a failed status becomes the run-phase error.
  virtual void RunPhaseComplete(const base::Status& result);
  // Ends the write task after a last write of a pending change, and waits
  // for it; a last write that failed is tried again while keep_trying lasts.
  // The run's end calls it after RunPhaseComplete.
  virtual void Stop();

  Run Snapshot() const EXCLUDES(mu_);
  // Writes the record now, outside the write task; false when the write
  // failed (the subscribers are told all the same).
  bool SyncMetadata();

 protected:
  // env starts the write task (StartWriter) and the subclasses' tasks.
  BaseRunJournal(platform::Env& env, RunStorage* storage, BaseRunJournalOptions options);
  // Starts the write task; fails when its thread cannot start.
  base::Status StartWriter();
  platform::Env& env() const { return env_; }
  const logging::Logger& log() const { return log_; }
  // Ends when Stop is called.
  const base::ContextPtr& stop_ctx() const { return stop_; }

 private:
  enum class Wake { kDirty, kStopped, kTimer };

  void MarkDirty();
  bool TakeDirty();
  // Waits for a pending change (taking it), the stop, or the deadline.
  Wake WaitForChange(std::optional<base::Clock::time_point> deadline);
  // Waits for the stop or the deadline without taking changes.
  bool WaitForStop(base::Clock::time_point deadline);
  void RunSyncLoop();
  bool WaitCooldown();
  // Writes the record again until a write lands or keep_trying ends.
  void RetryLastWrite(const std::string& run_id);
  // Writes the record to the storage; false (logged) when that failed.
  bool Write(const Run& copy);

  RunStorage* storage_;
  logging::Logger log_;
  std::function<void(const Run&)> on_update_;
  base::ContextPtr keep_trying_;
  // Whether the latest write failed; only the write task and SyncMetadata's
  // callers write, one at a time.
  std::atomic<bool> unsaved_{false};
  mutable base::Mutex mu_;
  Run run_ GUARDED_BY(mu_);
  std::atomic<bool> dirty_{false};
  // Held only around the writer's waits and their notifications, so that
  // none is lost; it guards no member (dirty_ and stop_ are safe alone).
  base::Mutex wake_mu_;
  base::CondVar wake_cv_;
  platform::Env& env_;
  base::ContextPtr stop_;
  uint64_t stop_handle_ = 0;
  std::thread writer_;
};

// Messages and template times gathered by a publish loop and recorded in
// one change of the run record, so that a fast loop does not lock and mark
// the record for every message.
struct PublishTally {
  int64_t messages = 0;
  int64_t bytes = 0;
  int64_t min_size = 0;  // 0: no message yet
  int64_t max_size = 0;
  std::chrono::nanoseconds subject_template{0};
  std::chrono::nanoseconds data_template{0};
  std::chrono::nanoseconds headers_template{0};

  void AddMessage(int64_t size) {
    ++messages;
    bytes += size;
    if (min_size == 0 || min_size > size) min_size = size;
    if (max_size < size) max_size = size;
  }
  bool empty() const {
    return messages == 0 && subject_template.count() == 0 && data_template.count() == 0 &&
           headers_template.count() == 0;
  }
};

class PublishRunJournal : public BaseRunJournal {
 public:
  // Opens the run's message store in "<RunDir>/published_messages"
  // (through env), starts the write task and writes the record once before
  // returning.
  static base::Result<std::unique_ptr<PublishRunJournal>> New(platform::Env& env, int64_t count, RunStorage* storage,
                                                              BaseRunJournalOptions options);
  ~PublishRunJournal() override;

  // Also starts the per-second counter.
  base::Status StartRunPhase() override;
  // Stops the counter (which appends the count of a last partial second)
  // before the end is recorded.
  void RunPhaseComplete(const base::Status& result) override;
  // Also closes the message store.
  void Stop() override;

  void TrackMessage(int64_t size);
  // Everything the tally holds (messages, bytes, sizes and the time spent in
  // each template), as TrackMessage would have recorded it message by message.
  void Track(const PublishTally& tally);
  void TrackFlushDurationAfterAllMsgs(std::chrono::nanoseconds d);

 private:
  PublishRunJournal(platform::Env& env, RunStorage* storage, BaseRunJournalOptions options,
                    std::unique_ptr<wal::MessageStore> store);
  void CountPerSecond(base::ContextPtr stop);
  void StopCounter() EXCLUDES(counter_mu_);
  int64_t MessagesPublished() const;

  std::unique_ptr<wal::MessageStore> published_messages_;
  base::Mutex counter_mu_;
  base::ContextPtr counter_stop_ GUARDED_BY(counter_mu_);
  std::thread counter_ GUARDED_BY(counter_mu_);
};

}  // namespace zorv::testingclient
