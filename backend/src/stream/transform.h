// Runs the user's message transformation command: the message's data on its
// standard input, its standard output instead of the data. The command line
// runs in the user's chosen shell, in a process group of its own, with an
// environment built for it (never the backend's API token), a time limit
// that kills the whole group, and a cap on what it may write.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "platform/process.h"

namespace zorv::stream {

inline constexpr auto kDefaultTransformTimeout = std::chrono::seconds(3);
inline constexpr size_t kTransformOutputLimit = size_t{16} << 20;

struct TransformerConfig {
  std::string dir;       // empty: the user's home folder
  std::string command;   // the command line handed to the shell
  std::string env_path;  // empty: the user's login shell is asked
  // Under one microsecond: kDefaultTransformTimeout.
  std::chrono::nanoseconds timeout{0};
  std::string shell;  // the global setting windows_shell
  logging::Logger logger;
};

struct TransformResult {
  std::string data;    // the original data when error is set
  base::Status error;
};

// One per request or live feed. Commands run on at most (processors - 1)
// workers at once (at least 1); the destructor waits for commands still
// running, each of which ends by its time limit at the latest.
class Transformer {
 public:
  // ctx: ending it kills the commands in progress; env starts the workers
  // and must outlive the transformer. Fails only with "failed to get home
  // directory: ..." when dir is empty and no home folder is known.
  static base::Result<std::unique_ptr<Transformer>> New(platform::Env& env, base::ContextPtr ctx,
                                                        TransformerConfig config);
  ~Transformer();
  Transformer(const Transformer&) = delete;
  Transformer& operator=(const Transformer&) = delete;

  // Waits for a free worker, then at most the time limit plus one second.
  // vars are added to the command's environment (e.g. ZORV_SUBJECT).
  TransformResult Transform(const std::string& data, const std::map<std::string, std::string>& vars);

  size_t max_workers() const { return max_workers_; }

 private:
  struct Slot;
  explicit Transformer(platform::Env& env) : env_(env) {}
  // One task on a worker thread: runs the command, hands the result over
  // without blocking and frees the worker.
  void Work(Slot& slot, const std::string& data, const std::map<std::string, std::string>& vars);
  TransformResult Run(const std::string& data, const std::map<std::string, std::string>& vars) const;
  platform::Environment ChildEnvironment(const std::map<std::string, std::string>& vars) const;
  void ReapFinished() EXCLUDES(mu_);

  platform::Env& env_;
  base::ContextPtr ctx_;
  std::string dir_;
  std::string env_path_;
  std::string command_;
  std::string shell_program_;
  std::string shell_switch_;
  std::chrono::milliseconds timeout_{0};
  size_t max_workers_ = 1;
  logging::Logger log_;

  // Taken before a Slot's mu, never after: ReapFinished reads each slot
  // while it holds mu_, and a worker lets go of its slot's mu before it
  // takes mu_.
  base::Mutex mu_;
  base::CondVar worker_freed_;
  size_t running_ GUARDED_BY(mu_) = 0;
  std::list<std::pair<std::thread, std::shared_ptr<Slot>>> workers_ GUARDED_BY(mu_);
};

}  // namespace zorv::stream
