/*
 * Keeps the status of one activity and passes each change on. Setters give a small function to a
 * common path that runs it under the mutex and then, with the mutex released, adds the activity to
 * the shared change set. Ending also stamps the stop time and cancels the activity's context, so
 * work bound to it can stop. The IfRunning variants check for an earlier result under the same
 * lock, so of several competing calls one takes effect.
 */
#include "activity/activity.h"

#include <algorithm>
#include <chrono>

#include "activity/change_set.h"

namespace zorv::activity {

namespace {
constexpr double kFullProgress = 100;
}  // namespace

ActivityOption WithTabDetails(std::string tab_id, bool stop_on_tab_close) {
  return [tab_id = std::move(tab_id), stop_on_tab_close](ActivityStatus& status) {
    status.tab_id = tab_id;
    status.stop_on_tab_close = stop_on_tab_close;
  };
}

// The ids are copied from status before it is moved into status_. Members are initialized in the
// order the class declares them, not the order of this list, so status_ must stay declared after
// them.
Activity::Activity(Key, ActivityStatus status, std::shared_ptr<ChangeSet> changes,
                   logging::Logger log, std::function<Time()> now, const base::ContextPtr& root_ctx)
    : id_(status.id),
      connection_id_(status.connection_id),
      tab_id_(status.tab_id),
      ctx_(base::Context::WithCancel(root_ctx)),
      changes_(std::move(changes)),
      log_(std::move(log)),
      now_(std::move(now)),
      status_(std::move(status)) {}

void Activity::Change(const std::function<void(ActivityStatus&)>& fn) {
  {
    base::MutexLock lock(mu_);
    fn(status_);
  }
  // Runs without mu_ held, so code reached from the change set can call Status, which takes the
  // same mutex.
  Report();
}

void Activity::End(const std::function<void(ActivityStatus&)>& fn) {
  EndWithoutReport(fn);
  Report();
}

void Activity::EndWithoutReport(const std::function<void(ActivityStatus&)>& fn) {
  {
    base::MutexLock lock(mu_);
    fn(status_);
    status_.stopped_at = now_();
  }
  // Cancelled after the status is written, so whoever wakes on the context finds the end already
  // recorded.
  ctx_->Cancel();
}

// Works only while a shared_ptr owns the activity, so it cannot be called from the constructor.
void Activity::Report() { changes_->Add(shared_from_this()); }

void Activity::SetSubtitle(std::string subtitle) {
  Change([&](ActivityStatus& s) { s.subtitle = std::move(subtitle); });
}

void Activity::SetProgress(double percentage) {
  Change([&](ActivityStatus& s) { s.progress = std::min(percentage, kFullProgress); });
}

void Activity::ResetProgressItems(uint64_t total) {
  Change([&](ActivityStatus& s) {
    s.total_progress_items = total;
    s.finished_progress_items = 0;
    s.progress = 0;
  });
}

// Announcing more work can lower the percentage: 5 of 10 items show 50, and 10 more items make it
// 25.
void Activity::AddProgressItems(uint64_t n) {
  Change([&](ActivityStatus& s) {
    s.total_progress_items += n;
    log_.Info("AddProgressItems", {{"TotalProgressItems", s.total_progress_items}});
    RecomputeProgress(s);
  });
}

void Activity::FinishProgressItems(uint64_t n) {
  Change([&](ActivityStatus& s) {
    log_.Debug("FinishProgressItems", {{"items", n}});
    s.finished_progress_items += n;
    RecomputeProgress(s);
  });
}

void Activity::RecomputeProgress(ActivityStatus& s) const {
  // With nothing announced there is no ratio to compute, and the progress keeps its last value.
  if (s.total_progress_items == 0) return;
  log_.Debug("compute new progress", {{"FinishedProgressItems", s.finished_progress_items},
                                      {"TotalProgressItems", s.total_progress_items}});
  double ratio = static_cast<double>(s.finished_progress_items) /
                 static_cast<double>(s.total_progress_items);
  // More finished than announced items (a file that grew while it was read)
  // must not show more than complete.
  s.progress = std::min(ratio * kFullProgress, kFullProgress);
}

void Activity::Success(std::string toast_message) {
  End([&](ActivityStatus& s) {
    s.result = kResultSuccess;
    s.success_toast_message = std::move(toast_message);
  });
}

void Activity::Fail(std::string short_message, std::string long_message) {
  End([&](ActivityStatus& s) {
    s.result = kResultFail;
    s.failed_short_message = std::move(short_message);
    s.failed_long_message = std::move(long_message);
  });
}

void Activity::Abort() {
  End([](ActivityStatus& s) { s.result = kResultAbort; });
}

bool Activity::EndIfRunning(const std::function<void(ActivityStatus&)>& fn) {
  {
    base::MutexLock lock(mu_);
    // An empty result marks a running activity. On false the status, the context and the change
    // set stay untouched.
    if (!status_.result.empty()) return false;
    fn(status_);
    status_.stopped_at = std::chrono::system_clock::now();
  }
  ctx_->Cancel();
  Report();
  return true;
}

bool Activity::SuccessIfRunning(std::string toast_message) {
  return EndIfRunning([&](ActivityStatus& s) {
    s.result = kResultSuccess;
    s.success_toast_message = std::move(toast_message);
  });
}

bool Activity::FailIfRunning(std::string short_message, std::string long_message) {
  return EndIfRunning([&](ActivityStatus& s) {
    s.result = kResultFail;
    s.failed_short_message = std::move(short_message);
    s.failed_long_message = std::move(long_message);
  });
}

ActivityStatus Activity::Status() const {
  base::MutexLock lock(mu_);
  return status_;
}

// Joins both messages only when both exist: "Upload failed" and "disk full" give "Upload failed:
// disk full". A running, successful or aborted activity gives an empty text.
std::string Activity::FailureText() const {
  base::MutexLock lock(mu_);
  if (status_.result != kResultFail) return "";
  if (status_.failed_long_message.empty()) return status_.failed_short_message;
  if (status_.failed_short_message.empty()) return status_.failed_long_message;
  return status_.failed_short_message + ": " + status_.failed_long_message;
}

}  // namespace zorv::activity
