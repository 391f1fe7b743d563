// One tracked long-running operation. The creating feature and the manager
// share it; every change is reported to the manager, which sends it to the
// subscribers in its next difference cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "activity/activity_status.h"
#include "base/context.h"
#include "base/mutex.h"
#include "logging/logger.h"

namespace zorv::activity {

class ChangeSet;

// Applied to a new activity before it is listed.
using ActivityOption = std::function<void(ActivityStatus&)>;

// Records the web-UI tab that started the activity.
ActivityOption WithTabDetails(std::string tab_id, bool stop_on_tab_close);

class Activity : public std::enable_shared_from_this<Activity> {
 public:
  // Only the manager makes activities (always owned by a shared_ptr).
  class Key {
    friend class ActivityManager;
    Key() = default;
  };
  // now is the clock of the activity's end (the manager's clock); the
  // activity's context is a child of root_ctx.
  Activity(Key, ActivityStatus status, std::shared_ptr<ChangeSet> changes, logging::Logger log,
           std::function<Time()> now, const base::ContextPtr& root_ctx);
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  const std::string& ID() const { return id_; }
  // Ends on Success, Fail or Abort, and at shutdown; the feature runs its
  // work under it. It does not end with any request.
  const base::ContextPtr& Ctx() const { return ctx_; }

  void SetSubtitle(std::string subtitle);
  // A percentage; values above 100 are stored as 100.
  void SetProgress(double percentage);
  // Total = total, finished = 0, progress = 0.
  void ResetProgressItems(uint64_t total);
  void AddProgressItems(uint64_t n);
  void FinishProgressItems(uint64_t n);

  // Each ending sets the stop time and result anew and ends Ctx(). Ending is
  // not final: a later ending replaces result and stop time.
  void Success(std::string toast_message);
  void Fail(std::string short_message, std::string long_message);
  void Abort();
  // Success or Fail only while the activity runs, decided under its lock:
  // false (and nothing changed) once it has ended, so work that finishes
  // after an abort never turns it into a success.
  bool SuccessIfRunning(std::string toast_message);
  bool FailIfRunning(std::string short_message, std::string long_message);

  // A consistent copy of the state.
  ActivityStatus Status() const;
  // Why it failed, its short and long messages joined by ": ", for a socket
  // that ends with it; empty unless it failed.
  std::string FailureText() const;

  // Fixed at creation, so they can be read without the activity's lock.
  const std::string& ConnectionID() const { return connection_id_; }
  const std::string& TabID() const { return tab_id_; }

 private:
  friend class ActivityManager;

  void Change(const std::function<void(ActivityStatus&)>& fn) EXCLUDES(mu_);
  void End(const std::function<void(ActivityStatus&)>& fn) EXCLUDES(mu_);
  // Sets the fields, the stop time and ends Ctx() without reporting.
  void EndWithoutReport(const std::function<void(ActivityStatus&)>& fn) EXCLUDES(mu_);
  bool EndIfRunning(const std::function<void(ActivityStatus&)>& fn) EXCLUDES(mu_);
  void RecomputeProgress(ActivityStatus& status) const;
  void Report();

  const std::string id_;
  const std::string connection_id_;
  const std::string tab_id_;
  const base::ContextPtr ctx_;
  const std::shared_ptr<ChangeSet> changes_;
  const logging::Logger log_;
  const std::function<Time()> now_;
  mutable base::Mutex mu_;
  ActivityStatus status_ GUARDED_BY(mu_);
};

}  // namespace zorv::activity
