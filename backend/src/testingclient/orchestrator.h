// Turns a manifest of a collection into a run: reads and validates it,
// creates the run record and folder, picks the runner for its kind and runs
// it on a thread of its own under the backend's root context, so that the
// run outlives the request that started it. Keeps the registry of runs in
// progress; a run ends by itself, when its connection is deleted, or when
// the backend shuts down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "testingclient/run_stats_hub.h"
#include "testingclient/run_storage.h"
#include "testingclient/runner.h"

namespace zorv::connection {
class ActiveConnectionManager;
}
namespace zorv::tmpl {
class TemplateEngine;
}

namespace zorv::testingclient {

struct TestingClientManifest;

inline constexpr uint64_t kMaxManifestSize = 20 * 1024 * 1024;

struct StartManifestOptions {
  std::string connection_id;  // UUID text, normalised; empty is the zero UUID
  std::string collection_id;
  std::string relative_path;
  std::string content;  // the text of an unsaved manifest; empty for a saved one
};

// The absolute folder of a stored collection, or the lookup's failure.
using CollectionFolderLookup = std::function<base::Result<std::string>(const std::string& collection_id)>;

class Orchestrator : public std::enable_shared_from_this<Orchestrator> {
 public:
  // The manifests, the run folders and the runs' threads go through env.
  static std::shared_ptr<Orchestrator> New(platform::Env& env, base::ContextPtr root_ctx,
                                           connection::ActiveConnectionManager* conn_manager,
                                           CollectionFolderLookup collections,
                                           std::shared_ptr<tmpl::TemplateEngine> template_engine, logging::Logger log,
                                           RunStorage* run_storage, RunStatsHub* stats_hub);
  // Cancels the runs still in progress and waits for their threads.
  ~Orchestrator();
  Orchestrator(const Orchestrator&) = delete;
  Orchestrator& operator=(const Orchestrator&) = delete;

  // Returns the new run ID once the run's thread has started. Failures
  // concern only what happens before; how the run ends is in its record.
  base::Result<std::string> StartManifest(const StartManifestOptions& options);
  base::Result<RunSubscription> SubscribeToRun(const std::string& run_id) { return stats_hub_->Subscribe(run_id); }

  size_t ActiveRunCount() const;
  // Cancels the runs of a connection (it was deleted).
  void CancelRunsOfConnection(const std::string& connection_id);
  // Waits until no run is in progress (tests).
  void WaitForIdle();

 private:
  struct ActiveRun {
    std::string id;
    std::shared_ptr<Runner> runner;
    std::string connection_id;
    std::string relative_path;
    base::ContextPtr ctx;
    bool connection_deleted = false;  // why ctx was cancelled, when it was
  };

  Orchestrator(platform::Env& env, base::ContextPtr root_ctx, connection::ActiveConnectionManager* conn_manager,
               CollectionFolderLookup collections, std::shared_ptr<tmpl::TemplateEngine> template_engine,
               logging::Logger log, RunStorage* run_storage, RunStatsHub* stats_hub);

  base::Result<std::string> ReadManifestText(const StartManifestOptions& options, const std::filesystem::path& base,
                                             const std::filesystem::path& manifest_path) const;
  base::Result<std::shared_ptr<Runner>> NewRunnerForKind(const TestingClientManifest& manifest,
                                                         BaseRunJournalOptions journal_options);
  void RunTask(std::shared_ptr<Runner> runner, std::shared_ptr<RunnerContext> rc, std::string run_id);
  void EndUnstartedRun(Runner& runner, const base::ContextPtr& run_context, const base::Error& why);
  void EndRunWithoutRunner(Run record, const base::Error& why);
  base::Error WhyStopped(const std::string& run_id) const EXCLUDES(mu_);
  void RemoveActiveRun(const std::string& run_id) EXCLUDES(mu_);
  void JoinFinishedLocked(std::vector<std::thread>& out) REQUIRES(mu_);

  platform::Env& env_;
  base::ContextPtr ctx_;
  connection::ActiveConnectionManager* conn_manager_;
  CollectionFolderLookup collections_;
  std::shared_ptr<tmpl::TemplateEngine> template_engine_;
  logging::Logger log_;
  RunStorage* run_storage_;
  RunStatsHub* stats_hub_;
  // Ends with the backend or this orchestrator: runs try to save their last
  // state until then.
  base::ContextPtr keep_trying_;

  mutable base::Mutex mu_;
  base::CondVar idle_cv_;  // signalled when a run ends
  std::map<std::string, ActiveRun> active_runs_ GUARDED_BY(mu_);
  std::map<std::string, std::map<std::string, std::string>> runs_by_connection_and_path_ GUARDED_BY(mu_);
  std::map<std::string, std::thread> threads_ GUARDED_BY(mu_);
  // Runs whose threads have ended and are joined by the next start.
  std::vector<std::string> finished_ GUARDED_BY(mu_);
};

}  // namespace zorv::testingclient
