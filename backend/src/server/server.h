// zorv-backend's process: command line, loggers, folders, database, feature
// start-up, serving on the loopback address and the shutdown on a signal.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/timer_queue.h"
#include "datastore/datastore.h"
#include "httputil/http.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "server/flags.h"

namespace zorv::server {

class CpuProfiler;
class AccessRules;
class HttpServer;
class ServiceSet;

class Server {
 public:
  // Blocks SIGINT and SIGTERM for every thread started later (they are
  // received with sigwait in Start) and ignores SIGPIPE. Call first in main,
  // before any thread exists.
  static void PrepareSignals();

  // Parses the command line. A bad flag prints the parser's error and the
  // usage text on standard error and ends the process with code 2; -h and
  // -help print the usage and end it with code 0. ZORV_API_TOKEN, when set,
  // becomes the token every /api request must carry; it is then removed from
  // the process environment so that no child process inherits it. Call before
  // any thread exists.
  static std::unique_ptr<Server> New(int argc, char** argv);

  ~Server();

  // Starts everything, serves until SIGINT or SIGTERM, then shuts down.
  // A failure on the way ends the process with a fatal record and code 1.
  void Start();

 private:
  Server(Flags flags, std::string api_token);

  void SetupLogger();
  void ValidateFlags();
  // nats.c's library, once, before anything may use it; the process ends
  // when it cannot start (natsutil/library.h).
  void StartNatsLibrary();
  void StartProfiling();
  std::unique_ptr<httputil::Router> SetupRouter();
  void OpenDatastore();
  void Serve(httputil::Router& router);
  void WaitForSignal();
  void Shutdown();

  // The operating system, as every part of the backend reaches it.
  platform::Env& env_;
  logging::Logger log_;
  int64_t port_;
  bool pprof_;
  bool verbose_;
  std::string config_dir_;
  std::string app_data_dir_;
  std::string app_config_dir_;
  std::string app_log_dir_;
  std::string log_mode_;
  std::vector<std::string> allow_origins_;
  std::string api_token_;
  // A listening socket handed over by the starting process, served instead
  // of binding the port.
  std::optional<int> inherited_listener_;

  // Every deadline of the process runs here; its thread starts through env_.
  std::shared_ptr<base::TimerQueue> timers_;
  base::ContextPtr root_ctx_;
  std::unique_ptr<CpuProfiler> profiler_;
  std::unique_ptr<datastore::SqliteDatastore> datastore_;
  std::unique_ptr<httputil::Router> router_;
  std::unique_ptr<ServiceSet> services_;
  // The root router's access rules, which the HTTP server also applies to
  // request heads.
  std::shared_ptr<const AccessRules> access_rules_;
  std::unique_ptr<HttpServer> http_server_;
  std::thread listener_;
  std::atomic<bool> stopping_{false};
};

}  // namespace zorv::server
