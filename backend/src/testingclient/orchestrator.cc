/*
 * Takes a start request through checks, manifest reading and validation to a run folder, a record,
 * a runner and a thread, then returns the run ID without waiting for the run. The new thread
 * executes the runner, hands the outcome to the journal and takes the run off the registry.
 * Starters, run threads, connection deletions and shutdown meet in the maps guarded by mu_. A
 * thread cannot join itself, so an ended run leaves its ID in finished_ and its handle in threads_
 * until a later start or the destructor joins it.
 */
#include "testingclient/orchestrator.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>

#include "base/ascii.h"
#include "base/uuid.h"
#include "connection/active_connection_manager.h"
#include "platform/regular_file.h"
#include "testingclient/collection_path.h"
#include "testingclient/manifest.h"
#include "testingclient/publish_runner.h"
#include "testingclient/runner_context.h"
#include "testingclient/validation.h"

namespace zorv::testingclient {
namespace fs = std::filesystem;

namespace {

// Reports the first missing field only. Empty content passes, because it selects the saved file
// instead of an unsaved text.
base::Status CheckOptions(const StartManifestOptions& options) {
  if (options.connection_id.empty()) return base::Error("ConnectionID is required");
  if (options.collection_id.empty()) return base::Error("CollectionID is required");
  if (options.relative_path.empty()) return base::Error("RelativePath is required");
  return base::Ok();
}

// Used for error texts. The case numbers follow the position of each alternative in ManifestSpec,
// so reordering those alternatives means renumbering here; index 0 falls to the default.
std::string SpecTypeName(const ManifestSpec& spec) {
  switch (spec.index()) {
    case 1:
      return "*testingclient.PublishSpec";
    case 2:
      return "*testingclient.RequestSpec";
    case 3:
      return "*testingclient.SubscribeSpec";
    default:
      return "<nil>";
  }
}

}  // namespace

std::shared_ptr<Orchestrator> Orchestrator::New(platform::Env& env, base::ContextPtr root_ctx,
                                                connection::ActiveConnectionManager* conn_manager,
                                                CollectionFolderLookup collections,
                                                std::shared_ptr<tmpl::TemplateEngine> template_engine,
                                                logging::Logger log, RunStorage* run_storage, RunStatsHub* stats_hub) {
  // The constructor is private, out of reach of std::make_shared, hence the plain new.
  std::shared_ptr<Orchestrator> orchestrator(new Orchestrator(env, std::move(root_ctx), conn_manager,
                                                              std::move(collections), std::move(template_engine),
                                                              std::move(log), run_storage, stats_hub));
  // The callback is registered here and not in the constructor because it needs a weak_ptr, which
  // exists only once a shared_ptr owns the object. A null manager means no callback.
  if (conn_manager) {
    conn_manager->RegisterConnectionDeletionCallback(
        [weak = std::weak_ptr<Orchestrator>(orchestrator)](const std::string& connection_id) {
          // The weak pointer keeps the callback from prolonging the orchestrator's life; a
          // deletion reported after its end does nothing.
          if (auto self = weak.lock()) self->CancelRunsOfConnection(connection_id);
        });
  }
  return orchestrator;
}

// keep_trying_ is derived from the member ctx_, since root_ctx has been moved from by then. This
// relies on ctx_ being declared before keep_trying_.
Orchestrator::Orchestrator(platform::Env& env, base::ContextPtr root_ctx,
                           connection::ActiveConnectionManager* conn_manager, CollectionFolderLookup collections,
                           std::shared_ptr<tmpl::TemplateEngine> template_engine, logging::Logger log,
                           RunStorage* run_storage, RunStatsHub* stats_hub)
    : env_(env),
      ctx_(std::move(root_ctx)),
      conn_manager_(conn_manager),
      collections_(std::move(collections)),
      template_engine_(std::move(template_engine)),
      log_(std::move(log)),
      run_storage_(run_storage),
      stats_hub_(stats_hub),
      keep_trying_(base::Context::WithCancel(ctx_)) {}

Orchestrator::~Orchestrator() {
  // A run still trying to save its end gives up: the next start ends it.
  keep_trying_->Cancel();
  std::map<std::string, std::thread> threads;
  {
    base::MutexLock lock(mu_);
    // connection_deleted is left as it is, so a run stopped here reports the backend's stop unless
    // its connection was deleted earlier.
    for (auto& [id, run] : active_runs_) run.ctx->Cancel();
    threads.swap(threads_);
  }
  // Joined without mu_, because a run's thread takes it in WhyStopped and RemoveActiveRun and
  // would otherwise deadlock with this one. The map also holds threads that ended but were not yet
  // joined; destroying a joinable std::thread terminates the process.
  for (auto& [id, thread] : threads) thread.join();
}

// A run counts until RemoveActiveRun, so one whose journal is still stopping is included.
size_t Orchestrator::ActiveRunCount() const {
  base::MutexLock lock(mu_);
  return active_runs_.size();
}

void Orchestrator::CancelRunsOfConnection(const std::string& connection_id) {
  base::MutexLock lock(mu_);
  for (auto& [id, run] : active_runs_) {
    if (run.connection_id != connection_id) continue;
    // Set under the same lock as the cancel: WhyStopped also takes mu_, so the run cannot look up
    // its reason before the flag is there. The entry stays in the map until the run's own thread
    // removes it.
    run.connection_deleted = true;
    run.ctx->Cancel();
  }
}

void Orchestrator::WaitForIdle() {
  base::MutexLock lock(mu_);
  idle_cv_.Wait(mu_, [&]() REQUIRES(mu_) { return active_runs_.empty(); });
}

base::Result<std::string> Orchestrator::ReadManifestText(const StartManifestOptions& options, const fs::path& base,
                                                         const fs::path& manifest_path) const {
  if (!options.content.empty()) {
    auto relative = CleanRelativePath(options.relative_path);
    if (!relative.ok()) return relative.error();
    // Only the folder has to exist, not the file: for base /c and relative path a/b.json, /c/a is
    // checked.
    const fs::path dir = manifest_path.parent_path();
    auto status = env_.Stat(dir);
    if (!status.ok() && status.error().kind() == base::ErrorKind::kNotFound) {
      return base::Error("directory " + base::Quote(dir.string()) + " does not exist for spec file");
    }
    if (!status.ok()) {
      return base::Error("could not stat directory " + base::Quote(dir.string()) + ": " +
                         platform::CauseOf(status.error()));
    }
    if (status->type != platform::FileType::kDirectory) {
      return base::Error("path " + base::Quote(dir.string()) + " is not a directory");
    }
    // The folder must not be reached through a link that leads out.
    auto inside = ResolveInside(env_, base, relative->parent_path().string());
    if (!inside.ok()) return inside.error();
    return options.content;
  }
  // Gives a path that fails to resolve and a file that fails to open the same outer message.
  auto open_error = [&](const base::Error& cause) {
    return base::Error::Wrap("could not open file " + base::Quote(options.relative_path) + " (relative to root " +
                                 base::Quote(base.string()) + ")",
                             cause);
  };
  auto resolved = ResolveInside(env_, base, options.relative_path);
  if (!resolved.ok()) return open_error(resolved.error());
  // Opens the path that ResolveInside returned, not manifest_path, which was joined and normalised
  // as text without looking at links.
  auto file = platform::RegularFile::Open(*resolved, options.relative_path);
  if (!file.ok()) return open_error(file.error());
  // One byte more than allowed, so that a larger file is seen as such.
  auto text = file->Read(kMaxManifestSize + 1);
  if (!text.ok()) return base::Error::Wrap("could not read spec file " + manifest_path.string(), text.error());
  // The limit is 20971520 bytes: a file of exactly that size passes, while a longer one yields
  // 20971521 bytes and is refused.
  if (text->size() > kMaxManifestSize) {
    return base::Error("spec file " + manifest_path.string() + " exceeds the maximum allowed size of " +
                       std::to_string(kMaxManifestSize) + " bytes");
  }
  return text;
}

// The checks up to validation come before anything is created, so a rejected manifest leaves
// neither run folder nor record.
base::Result<std::string> Orchestrator::StartManifest(const StartManifestOptions& options) {
  if (auto s = CheckOptions(options); !s.ok()) return s.error();
  auto folder = collections_(options.collection_id);
  if (!folder.ok()) {
    return base::Error::Wrap("could not get collection info for ID " + options.collection_id, folder.error());
  }
  // With an empty base, the paths below would be taken relative to the process's working
  // directory.
  if (folder->empty()) {
    return base::Error("retrieved collection info for " + options.collection_id + " is invalid or missing AbsDir");
  }
  const fs::path base = *folder;
  const fs::path manifest_path = (base / options.relative_path).lexically_normal();
  auto text = ReadManifestText(options, base, manifest_path);
  if (!text.ok()) return text.error();

  const ValidateAndUnmarshalResult validation =
      ValidateAndUnmarshal(env_, *text, base.string(), manifest_path.string());
  auto manifest = validation.GetManifest();
  if (!manifest.ok()) {
    return base::Error::Wrap("manifest file validation failed for " + manifest_path.string(), manifest.error());
  }

  const std::string run_id = base::NewUuidV4();
  const fs::path run_dir = base / ".zorv" / "runs" / run_id;
  if (auto made = env_.CreateDirectories(run_dir); !made.ok()) {
    return base::Error("failed to create run directory " + base::Quote(run_dir.string()) + ": " +
                       platform::CauseOf(made.error()));
  }
  using fs::perms;
  (void)env_.SetPermissions(run_dir, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                        perms::others_exec);
  log_.Info("run directory created", {{"runDir", run_dir.string()}});

  auto rc = std::make_unique<RunnerContextImpl>(
      RunnerContextParams{&env_, ctx_, conn_manager_, options.connection_id, template_engine_, base, run_dir});

  Run record;
  record.id = run_id;
  record.collection_id = options.collection_id;
  record.relative_path = options.relative_path;
  record.connection_id = options.connection_id;
  record.unsaved = !options.content.empty();
  record.started = std::chrono::system_clock::now();
  record.run_dir = run_dir.string();
  // The record has to exist before the runner and the thread, since their failures are written to
  // it as an update.
  if (auto s = run_storage_->CreateRun(record); !s.ok())
    return base::Error::Wrap("failed to create run in db", s.error());

  // Gives the run a context of its own, so that cancelling one run leaves ctx_, shared by the
  // others, alone.
  std::unique_ptr<RunnerContextImpl> run_ctx = rc->WithCancel();
  // The callback holds the hub's plain pointer, so the hub must outlive the journals that notify
  // it.
  BaseRunJournalOptions journal_options{record, log_, [hub = stats_hub_](const Run& run) { hub->Notify(run); },
                                        keep_trying_};
  auto runner = NewRunnerForKind(**manifest, std::move(journal_options));
  if (!runner.ok()) {
    run_ctx->ctx()->Cancel();
    const base::Error why =
        base::Error::Wrap("failed to get runner for kind '" + (*manifest)->kind + "'", runner.error());
    EndRunWithoutRunner(record, why);
    return why;
  }

  // Copied before run_ctx is moved into the thread's closure; the registry and the failure path
  // below still need it.
  const base::ContextPtr run_context = run_ctx->ctx();
  std::vector<std::thread> finished;
  std::optional<base::Error> start_failure;
  {
    // Held from the thread's start until the run is registered. A run that ends at once waits for
    // mu_ in RemoveActiveRun; without that it could find no entry to erase, and the one added
    // afterwards would stay, leaving WaitForIdle waiting forever.
    base::MutexLock lock(mu_);
    JoinFinishedLocked(finished);
    auto thread = env_.StartThread(
        [this, runner = *runner, rc = std::shared_ptr<RunnerContext>(std::move(run_ctx)), run_id] {
          RunTask(runner, rc, run_id);
        });
    if (thread.ok()) {
      threads_[run_id] = std::move(thread).value();
      active_runs_[run_id] = ActiveRun{run_id, *runner, options.connection_id, options.relative_path, run_context};
      runs_by_connection_and_path_[options.connection_id][options.relative_path] = run_id;
    } else {
      start_failure = base::Error("failed to start the run's thread: " + thread.error().message());
    }
  }
  // Joined outside mu_, so that other callers are not held up while those threads exit, and before
  // the early return below, as the handles must not be destroyed unjoined.
  for (std::thread& t : finished) t.join();
  if (start_failure) {
    EndUnstartedRun(**runner, run_context, *start_failure);
    return *start_failure;
  }
  // The run may already have ended by the time the caller gets this ID.
  return run_id;
}

// A run whose thread never started still ends in its record, with why.
void Orchestrator::EndUnstartedRun(Runner& runner, const base::ContextPtr& run_context, const base::Error& why) {
  log_.Error("failed to start run", {logging::Err(why)});
  run_context->Cancel();
  if (BaseRunJournal* journal = runner.GetBaseJournal()) {
    // The error goes in before Stop, which makes the journal's last write.
    journal->RunPhaseComplete(why);
    journal->Stop();
  }
}

// A run whose runner (its journal's write task among what it starts) could
// not be made has no journal to record its end: the record is ended here,
// with why, as every run that never started is.
void Orchestrator::EndRunWithoutRunner(Run record, const base::Error& why) {
  log_.Error("failed to start run", {logging::Err(why)});
  record.run_phase_end = std::chrono::system_clock::now();
  record.run_phase_error = why.message();
  // A failed update is only logged: the caller already returns why, the more useful error.
  if (base::Status saved = run_storage_->UpdateRun(record); !saved.ok()) {
    log_.Error("failed to record the end of a run that never started", {logging::Err(saved.error())});
  }
}

// The kind picks the runner, and the spec is checked separately because the two are independent
// fields. A "Publish" manifest without a publish spec but with one at index 3 gives "invalid spec
// for publish runner: *testingclient.SubscribeSpec".
base::Result<std::shared_ptr<Runner>> Orchestrator::NewRunnerForKind(const TestingClientManifest& manifest,
                                                                     BaseRunJournalOptions journal_options) {
  if (manifest.kind == "Publish") {
    const PublishSpec* spec = manifest.publish();
    if (!spec) return base::Error("invalid spec for publish runner: " + SpecTypeName(manifest.spec));
    auto journal = PublishRunJournal::New(env_, spec->count, run_storage_, std::move(journal_options));
    if (!journal.ok()) return base::Error::Wrap("failed to create publish journal", journal.error());
    return std::shared_ptr<Runner>(std::make_shared<PublishRunner>(*spec, std::move(journal).value(), log_));
  }
  if (manifest.kind == "Subscribe") {
    if (!manifest.subscribe()) return base::Error("invalid spec for subscribe runner: " + SpecTypeName(manifest.spec));
    return std::shared_ptr<Runner>(std::make_shared<SubscribeRunner>());
  }
  // Kinds are compared exactly, so "publish" in lower case ends here too.
  return base::Error("unknown runner kind: " + manifest.kind);
}

void Orchestrator::RunTask(std::shared_ptr<Runner> runner, std::shared_ptr<RunnerContext> rc, std::string run_id) {
  base::Status result;
  // An exception leaving a thread's function would terminate the process. Turned into an error
  // result, it lets the steps below still close the journal and unregister the run.
  try {
    result = runner->Run(*rc);
  } catch (const std::exception& e) {
    log_.Error("panic occurred while running manifest", {{"panic", e.what()}});
    result = base::Error(e.what());
  } catch (...) {
    log_.Error("panic occurred while running manifest", {{"panic", "unknown exception"}});
    result = base::Error("unknown exception");
  }
  // Replaces the bare cancellation with its reason. This must come before RemoveActiveRun, which
  // erases the entry holding the flag. A run that completed successfully despite a cancel keeps
  // its success.
  if (!result.ok() && result.error().Is(base::ErrorKind::kCancelled)) result = WhyStopped(run_id);
  if (!result.ok()) log_.Error("failed to run manifest", {logging::Err(result.error())});
  BaseRunJournal* journal = runner->GetBaseJournal();
  if (journal) journal->RunPhaseComplete(result);
  // Done after successful runs too, but only once the outcome is settled, so this cancel cannot be
  // mistaken for it.
  rc->ctx()->Cancel();
  // The journal's last write, and the message store closed, before the run
  // counts as ended.
  if (journal) journal->Stop();
  RemoveActiveRun(run_id);
}

// A run stops before its end only when its context is cancelled: its
// connection was deleted, or the backend is stopping.
base::Error Orchestrator::WhyStopped(const std::string& run_id) const {
  base::MutexLock lock(mu_);
  auto it = active_runs_.find(run_id);
  // A deleted connection takes precedence when the backend is stopping as well. The error keeps
  // the kCancelled kind, so it can still be told from other failures.
  const bool connection_deleted = it != active_runs_.end() && it->second.connection_deleted;
  return base::Error(std::string(connection_deleted ? kConnectionDeletedRunError : kBackendStoppedRunError),
                     base::ErrorKind::kCancelled);
}

void Orchestrator::RemoveActiveRun(const std::string& run_id) {
  base::MutexLock lock(mu_);
  auto it = active_runs_.find(run_id);
  if (it != active_runs_.end()) {
    auto by_conn = runs_by_connection_and_path_.find(it->second.connection_id);
    if (by_conn != runs_by_connection_and_path_.end()) by_conn->second.erase(it->second.relative_path);
    // Erased last, because the lookup above reads the connection and path through this iterator.
    active_runs_.erase(it);
  }
  // From here on the next start may join this thread, so nothing lengthy should follow in RunTask.
  finished_.push_back(run_id);
  idle_cv_.SignalAll();
}

// Moves the handles into out and leaves the joining to the caller, once mu_ is released. IDs
// without a handle are skipped, and clearing the list keeps an ID from being handled twice.
void Orchestrator::JoinFinishedLocked(std::vector<std::thread>& out) {
  for (const std::string& id : finished_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  finished_.clear();
}

}  // namespace zorv::testingclient
