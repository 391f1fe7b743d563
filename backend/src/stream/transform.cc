/*
 * Each call to Transform starts one thread and shares a Slot with it. The thread runs the command
 * through Run, stores the result in the Slot and signals, while the caller waits there with a
 * deadline and may leave first. Finished threads stay in workers_ until a later Transform or the
 * destructor joins them, whereas running_ counts those that still occupy a place. New settles the
 * shell, PATH, folder and time limit once for all later runs.
 */
#include "stream/transform.h"

#include <algorithm>
#include <exception>

#include "base/ascii.h"
#include "base/duration_text.h"
#include "platform/shell.h"
#include "platform/user_environment.h"

namespace zorv::stream {

// What a worker hands back; the caller may have stopped waiting.
struct Transformer::Slot {
  base::Mutex mu;
  base::CondVar cv;  // signalled when done
  bool done GUARDED_BY(mu) = false;
  TransformResult result GUARDED_BY(mu);
};

namespace {

// Variables the command must never see.
constexpr const char* kSecretVariables[] = {"ZORV_API_TOKEN"};

// hardware_concurrency may return 0 when the number is unknown. Both 0 and 1 give one worker, and
// 8 gives 7.
size_t WorkerCount() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 1 ? processors - 1 : 1;
}

// Sets name=value, replacing any entry whose name differs only in case.
void SetVariable(platform::Environment& env, const std::string& name, const std::string& value) {
  // The whole map is searched, as several spellings such as Path and PATH may be present at once.
  // erase returns the following entry, which keeps the iterator valid.
  for (auto it = env.begin(); it != env.end();) {
    it = base::EqualsIgnoreCase(it->first, name) ? env.erase(it) : std::next(it);
  }
  env[name] = value;
}

}  // namespace

base::Result<std::unique_ptr<Transformer>> Transformer::New(platform::Env& env, base::ContextPtr ctx,
                                                           TransformerConfig config) {
  std::unique_ptr<Transformer> t(new Transformer(env));
  // Without a context from the caller a root one is made, so Run has a parent to derive its time
  // limit from.
  t->ctx_ = ctx ? std::move(ctx) : base::Context::NewRoot();
  t->log_ = config.logger;
  // The first source that works supplies PATH: the configuration, the probed user environment,
  // then this process. If the result is empty, ChildEnvironment sets no PATH of its own.
  if (!config.env_path.empty()) {
    t->env_path_ = config.env_path;
    t->log_.Debug("Using configured PATH from settings", {{"configuredPath", config.env_path}});
  } else if (auto probed = platform::GetUserEnvironment(); probed.ok()) {
    t->env_path_ = probed->env_path;
  } else {
    t->log_.Warn("Failed to detect user environment, using fallback", {logging::Err(probed.error())});
    const auto& process_env = platform::ProcessEnvironment();
    auto path = process_env.find("PATH");
    t->env_path_ = path != process_env.end() ? path->second : "";
  }
  const platform::UserShell shell = platform::UserShellFor(config.shell);
  t->shell_program_ = shell.program;
  t->shell_switch_ = shell.command_switch;
  // The cast to milliseconds rounds towards zero, so 500 microseconds would become 0; the maximum
  // lifts it to 1 millisecond. Negative values fall below the first bound and take the default.
  t->timeout_ = config.timeout < std::chrono::microseconds(1)
                    ? std::chrono::milliseconds(kDefaultTransformTimeout)
                    : std::max(std::chrono::milliseconds(1),
                               std::chrono::duration_cast<std::chrono::milliseconds>(config.timeout));
  t->max_workers_ = WorkerCount();
  t->command_ = config.command;
  t->dir_ = config.dir;
  if (t->dir_.empty()) {
    t->dir_ = platform::HomeFolder().string();
    if (t->dir_.empty()) {
      return base::Error::Wrap("failed to get home directory", base::Error("$HOME is not defined"));
    }
  }
  t->log_.Debug("Created transformer with detected environment",
                {{"shell", t->shell_program_},
                 {"shellArgs", t->shell_switch_},
                 {"dir", t->dir_},
                 {"command", t->command_},
                 {"timeout", base::DurationText(t->timeout_)},
                 {"maxProcs", t->max_workers_}});
  return t;
}

Transformer::~Transformer() {
  // The list is moved out first because joining while holding mu_ would deadlock: a worker needs
  // mu_ to lower running_ before it ends.
  std::list<std::pair<std::thread, std::shared_ptr<Slot>>> workers;
  {
    base::MutexLock lock(mu_);
    workers.swap(workers_);
  }
  for (auto& [thread, slot] : workers) thread.join();
}

void Transformer::ReapFinished() {
  // A slot can be done while its thread still waits for mu_ to lower running_, so the joins come
  // after mu_ is released.
  std::list<std::pair<std::thread, std::shared_ptr<Slot>>> finished;
  {
    base::MutexLock lock(mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      bool done;
      {
        Slot& slot = *it->second;
        base::MutexLock slot_lock(slot.mu);
        done = slot.done;
      }
      // The following entry is fetched before the splice, since afterwards the iterator belongs to
      // the other list.
      auto next = std::next(it);
      if (done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (auto& [thread, slot] : finished) thread.join();
}

void Transformer::Work(Slot& slot, const std::string& data, const std::map<std::string, std::string>& vars) {
  TransformResult result;
  // Nothing may leave a worker thread: a failure is the message's error.
  try {
    result = Run(data, vars);
  } catch (const std::exception& e) {
    result = {data, base::Error(std::string("transformation failed: ") + e.what())};
  } catch (...) {
    result = {data, base::Error("transformation failed: unknown exception")};
  }
  {
    // The result is stored before done is set and under the same lock, so a waiter that sees done
    // can read the result.
    base::MutexLock slot_lock(slot.mu);
    slot.result = std::move(result);
    slot.done = true;
  }
  // The Slot is still alive here even if the caller has left, because workers_ keeps a share of it
  // until this thread is joined.
  slot.cv.SignalAll();
  {
    base::MutexLock pool_lock(mu_);
    --running_;
  }
  worker_freed_.Signal();
}

TransformResult Transformer::Transform(const std::string& data, const std::map<std::string, std::string>& vars) {
  ReapFinished();
  auto slot = std::make_shared<Slot>();
  {
    base::MutexLock lock(mu_);
    worker_freed_.Wait(mu_, [this]() REQUIRES(mu_) { return running_ < max_workers_; });
    // mu_ stays held until the thread is counted and listed, so a quick worker cannot lower
    // running_ before it is raised. data and vars are captured by copy because the thread may
    // outlast this call.
    auto worker = env_.StartThread([this, slot, data, vars] { Work(*slot, data, vars); });
    if (!worker.ok()) return {data, base::Error::Wrap("failed to start a transformation worker", worker.error())};
    ++running_;
    workers_.emplace_back(std::move(worker).value(), slot);
  }
  Slot& waited = *slot;
  base::MutexLock lock(waited.mu);
  // The extra second lets a command stopped at the limit report its own error first: with the
  // default of 3 seconds the wait lasts at most 4. After giving up, the worker keeps its place
  // until it ends.
  if (!waited.cv.WaitFor(waited.mu, timeout_ + std::chrono::seconds(1), [&waited]() REQUIRES(waited.mu) {
        return waited.done;
      })) {
    return {data, base::Error("timeout waiting for transformation to complete")};
  }
  return std::move(waited.result);
}

// Later steps win: the filtered process environment, then the chosen PATH and SHELL, then vars,
// which can replace any of them.
platform::Environment Transformer::ChildEnvironment(const std::map<std::string, std::string>& vars) const {
  platform::Environment env;
  for (const auto& [name, value] : platform::ProcessEnvironment()) {
    if (name == "PATH" || name == "SHELL") continue;
    // Case is ignored because Windows treats names that differ only in case as one variable.
    if (std::any_of(std::begin(kSecretVariables), std::end(kSecretVariables),
                    [&variable = name](const char* secret) { return base::EqualsIgnoreCase(variable, secret); })) {
      continue;
    }
    env[name] = value;
  }
  if (!env_path_.empty()) SetVariable(env, "PATH", env_path_);
  SetVariable(env, "SHELL", shell_program_);
  for (const auto& [name, value] : vars) SetVariable(env, name, value);
  return env;
}

TransformResult Transformer::Run(const std::string& data, const std::map<std::string, std::string>& vars) const {
  auto limited = base::Context::WithTimeout(ctx_, timeout_);
  if (!limited.ok()) return {data, limited.error()};
  const base::ContextPtr run_ctx = std::move(limited).value();
  if (run_ctx->Done()) return {data, base::Error(run_ctx->Err())};
  platform::ProcessOptions options;
  // The command stays a single argument, so the shell splits it into words, not this code.
  options.argv = {shell_program_, shell_switch_, command_};
  options.env = ChildEnvironment(vars);
  options.working_dir = dir_;
  options.stdin_data = data;
  options.timeout = timeout_;
  options.output_limit = kTransformOutputLimit;
  options.ctx = run_ctx;
  auto run = platform::RunProcess(options);
  if (!run.ok()) return {data, base::Error(run.error().message() + ": ")};
  // Success is tested before the other outcomes, so a successful run keeps its output whatever the
  // flags below say.
  if (run->Success()) return {std::move(run->stdout_data), base::Ok()};
  if (run->timed_out) return {data, base::Error("context deadline exceeded", base::ErrorKind::kTimeout)};
  if (run->canceled) {
    return {data, base::Error(run_ctx->Err().empty() ? "context canceled" : run_ctx->Err(),
                              base::ErrorKind::kCancelled)};
  }
  base::Status failed = run->Status();
  const std::string reason = failed.ok() ? "failed" : failed.error().message();
  if (run->output_exceeded) return {data, base::Error(reason)};
  return {data, base::Error(reason + ": " + run->stderr_data)};
}

}  // namespace zorv::stream
