/*
 * Runs the backend process from its command line to its exit. New parses the flags and takes the
 * token out of the environment; Start then brings the parts up in order of dependence, blocks
 * until a shutdown signal and calls Shutdown, which takes them down again. The router, the
 * services and the datastore refer to one another by reference, so both orders matter. One thread
 * accepts connections while the thread that called Start waits. A failed startup step is reported
 * through log_.Fatal, and the code after it relies on that call not returning.
 */
#include "server/server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/mutex.h"
#include "logging/log_file.h"
#include "natsutil/library.h"
#include "platform/folders.h"
#include "platform/inherited_listener.h"
#include "platform/open_files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/thread_starter.h"
#include "server/banner.h"
#include "server/cpu_profiler.h"
#include "server/features.h"
#include "server/http_server.h"
#include "server/middleware.h"
#include "server/services.h"

namespace zorv::server {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProfileFile = "./cpu.pprof";
constexpr const char* kApiTokenVariable = "ZORV_API_TOKEN";
// Open requests are not drained at shutdown; this bounds the wait for their
// threads before the process leaves anyway.
constexpr auto kTeardownLimit = std::chrono::seconds(5);
// Open files the process needs besides its HTTP connections: the database,
// logs, NATS connections, children's pipes, files being read or written.
constexpr uint64_t kFilesBesideConnections = 1024;

// Ends the process with code 0 if the teardown after a completed shutdown
// hangs on a thread that does not finish. Without a thread for it, the
// teardown goes on unwatched.
class TeardownWatchdog {
 public:
  explicit TeardownWatchdog(platform::Env& env) {
    // The thread uses this object's mutex, condition variable and flag, so it is started in the
    // body, after the members are initialized.
    auto thread = env.StartThread([this] {
      base::MutexLock lock(mu_);
      // The predicate makes an early wake-up harmless and also covers a done_ set before the wait
      // began. It is false only when the limit ran out.
      if (!done_cv_.WaitFor(mu_, kTeardownLimit, [this]() REQUIRES(mu_) { return done_; })) {
        // _Exit runs no destructors and need not flush stdio buffers, so stdout is flushed by
        // hand.
        std::fflush(stdout);
        std::_Exit(0);
      }
    });
    if (thread.ok()) thread_ = std::move(thread).value();
  }
  ~TeardownWatchdog() {
    {
      base::MutexLock lock(mu_);
      // done_ changes under the lock so that the waiting thread cannot miss it between its test
      // and its sleep. The join below must finish before the members are destroyed.
      done_ = true;
    }
    done_cv_.SignalAll();
    if (thread_.joinable()) thread_.join();
  }

 private:
  base::Mutex mu_;
  base::CondVar done_cv_;
  bool done_ GUARDED_BY(mu_) = false;
  std::thread thread_;
};

// Every connection is an open file: with a lower limit, accepts would fail
// (and /health go unanswered) before the server's own bounds answer 503.
void AllowOpenFilesFor(size_t connections, const logging::Logger& log) {
  // For 1000 connections this asks for 2024 files. A lower limit only causes a warning, and the
  // server starts all the same.
  const uint64_t wanted = connections + kFilesBesideConnections;
  base::Result<uint64_t> limit = platform::RaiseOpenFileLimit(wanted);
  if (!limit.ok()) {
    log.Warn("Cannot raise the open file limit", {logging::Err(limit.error())});
  } else if (*limit < wanted) {
    log.Warn("The open file limit is below what the connection bound needs",
             {{"openFileLimit", *limit}, {"wanted", wanted}});
  }
}

}  // namespace

// Blocks the signals that WaitForSignal later waits for. On POSIX systems a new thread inherits
// the signal mask of its creator, so this belongs before the first thread is started.
void Server::PrepareSignals() { platform::BlockShutdownSignals(); }

std::unique_ptr<Server> Server::New(int argc, char** argv) {
  // With argc 0 there is no argv[0] to read, so a fixed name stands in and the argument list below
  // stays empty.
  std::string program = argc > 0 ? fs::path(argv[0]).filename().string() : "zorv-backend";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  base::Result<Flags> flags = ParseFlags(args);
  if (!flags.ok()) {
    // A kCancelled result prints the usage alone and exits with 0; any other error prints its
    // message first and exits with 2.
    if (flags.error().Is(base::ErrorKind::kCancelled)) {
      logging::WriteToStderr(FlagUsage(program));
      std::exit(0);
    }
    logging::WriteToStderr(flags.error().message() + "\n" + FlagUsage(program));
    std::exit(2);
  }
  // Children (the user's commands, nsc) inherit this process's environment:
  // they must not see the token. No other thread exists yet.
  std::string token = platform::TakeEnvironmentVariable(kApiTokenVariable);
  auto server = std::unique_ptr<Server>(new Server(std::move(flags.value()), std::move(token)));
  // Serve adopts this listener if there is one and otherwise opens its own.
  server->inherited_listener_ = platform::TakeInheritedListener();
  return server;
}

Server::Server(Flags flags, std::string api_token)
    : env_(platform::Env::Default()),
      port_(flags.port),
      pprof_(flags.pprof),
      verbose_(flags.verbose),
      app_data_dir_(std::move(flags.app_data_dir)),
      app_config_dir_(std::move(flags.app_config_dir)),
      app_log_dir_(std::move(flags.app_log_dir)),
      log_mode_(std::move(flags.log_mode)),
      allow_origins_(std::move(flags.allow_origins)),
      api_token_(std::move(api_token)) {}

Server::~Server() = default;

// Logging comes first because the later steps report through it. The router gets its middleware
// before StartFeatures adds routes, and Serve comes after both, so no request meets a half-filled
// router. The call returns only after Shutdown.
void Server::Start() {
  std::fputs(Banner().c_str(), stdout);
  std::fflush(stdout);
  SetupLogger();
  log_.Info("Starting Zorv server...");
  ValidateFlags();
  StartNatsLibrary();
  // The root context is built on this queue, and Serve hands the same queue to the HTTP server.
  timers_ = std::make_shared<base::TimerQueue>(platform::StartsThreadsWith(env_));
  root_ctx_ = base::Context::NewRoot(timers_);
  if (pprof_) StartProfiling();
  log_.Info("Provided flags", {{"port", port_},
                               {"appConfigDir", app_config_dir_},
                               {"appDataDir", app_data_dir_},
                               {"appLogDir", app_log_dir_},
                               {"logMode", log_mode_}});
  router_ = SetupRouter();
  OpenDatastore();

  // The services get a reference to the datastore, so it must be open by now and must outlive
  // them; Shutdown keeps to that order.
  auto services = ServiceSet::Build(env_, root_ctx_, log_, *datastore_,
                                    feature::Folders{app_config_dir_, app_data_dir_}, AllowedOrigins(allow_origins_));
  if (!services.ok()) log_.Fatal("Failed to build the services", {logging::Err(services.error())});
  services_ = std::move(*services);
  feature::Routes routes(*router_);
  if (base::Status status = StartFeatures(services_->services(), routes); !status.ok()) {
    log_.Fatal("Failed to start all features", {logging::Err(status.error())});
  }
  log_.Info("Features started");

  Serve(*router_);
  log_.Info("Zorv server started");
  WaitForSignal();
  Shutdown();
}

void Server::SetupLogger() {
  auto file = std::make_shared<logging::RotatingFile>(env_, fs::path(app_log_dir_) / "app.log",
                                                      logging::kLogFileMaxBytes,
                                                      logging::kLogFileMaxBackups);
  // Only the exact value "file" turns the console off; any other value, an empty one included,
  // leaves it on.
  bool file_only = log_mode_ == "file";
  log_ = logging::Logger(std::make_shared<logging::ConsoleSink>(file, !file_only),
                         verbose_ ? logging::Level::kDebug : logging::Level::kInfo);
  logging::WriteStandardLine(file_only ? "Console logging DISABLED (logMode == 'file')"
                                       : "Console logging ENABLED (logMode != 'file')");
}

void Server::ValidateFlags() {
  // SetupRouter and Serve narrow the port to 16 bits, where 65537 would turn into 1, so the range
  // must be checked before either runs.
  if (port_ < 1 || port_ > 65535) log_.Fatal("invalid port", {{"port", port_}});
  if (config_dir_.empty()) {
    log_.Info("Config dir not specified, using default");
    fs::path home = platform::HomeFolder();
    if (home.empty()) log_.Fatal("Cannot get home dir", {logging::Err("$HOME is not defined")});
    config_dir_ = (home / ".config" / "zorv").string();
  }
  // The paths are references to the members, so the table must be built after config_dir_ has its
  // default.
  struct Folder {
    const std::string& path;
    const char* fatal_message;
    const char* info_message;
    const char* field;
  } folders[] = {
      {config_dir_, "Cannot create config dir", "Created config dir", "configDir"},
      {app_data_dir_, "Cannot app data dir", "Created app data dir", "appDataDir"},
      {app_config_dir_, "Cannot app config dir", "Created app config dir", "appConfigDir"},
      {app_log_dir_, "Cannot app log dir", "Created app log dir", "logDir"},
  };
  for (const Folder& folder : folders) {
    base::Result<bool> created = platform::CreateFolderIfMissing(folder.path);
    if (!created.ok()) {
      log_.Fatal(folder.fatal_message, {logging::Err(created.error()), {folder.field, folder.path}});
    }
    // The result tells a folder made just now from one that was already there, and only a new one
    // is logged.
    if (*created) log_.Info(folder.info_message, {{folder.field, folder.path}});
  }
  log_.Info("Flags validated", {{"port", port_},
                                {"appDataDir", app_data_dir_},
                                {"appLogDir", app_log_dir_},
                                {"appConfigDir", app_config_dir_}});
}

void Server::StartNatsLibrary() {
  // Opened before the services are built, so a failure here ends the startup before the database
  // is touched.
  if (base::Status started = natsutil::OpenLibrary(); !started.ok()) {
    log_.Fatal("Failed to start the NATS client", {logging::Err(started.error())});
  }
}

void Server::StartProfiling() {
  log_.Warn("Profiling is enabled");
  // The file is created before the profiler starts, so it can be left behind even when profiling
  // turns out to be unavailable.
  if (base::Status status = CreateProfileFile(kProfileFile); !status.ok()) {
    log_.Fatal("Failed to create CPU profile file", {logging::Err(status.error())});
  }
  base::Result<std::unique_ptr<CpuProfiler>> profiler = CpuProfiler::Start(kProfileFile);
  if (profiler.ok()) {
    profiler_ = std::move(profiler.value());
    return;
  }
  // kUnavailable leaves profiler_ empty and the startup goes on; other errors end it.
  if (profiler.error().Is(base::ErrorKind::kUnavailable)) {
    log_.Warn("CPU profiling is not available", {logging::Err(profiler.error())});
    return;
  }
  log_.Fatal("Failed to start CPU profiling", {logging::Err(profiler.error())});
}

std::unique_ptr<httputil::Router> Server::SetupRouter() {
  auto router = std::make_unique<httputil::Router>();
  RootRouterOptions options;
  options.logger = log_;
  options.port = static_cast<uint16_t>(port_);
  options.allowed_origins = AllowedOrigins(allow_origins_);
  options.api_token = api_token_;
  SetupRootRouter(*router, options);
  // Serve needs the rules outside the router to judge request heads. They come from the same
  // options as those in the chain, so the two cannot disagree.
  access_rules_ = RootAccessRules(options);
  return router;
}

void Server::OpenDatastore() {
  // The parent folder exists by now, because ValidateFlags has created it.
  fs::path db_dir = fs::path(app_data_dir_) / "db";
  log_.Info("Database dir", {{"dbDir", db_dir.string()}});
  base::Result<bool> created = platform::CreateFolderIfMissing(db_dir);
  if (!created.ok()) {
    log_.Fatal("Cannot create database dir",
               {logging::Err(created.error()), {"dbDir", db_dir.string()}});
  }
  auto datastore = datastore::SqliteDatastore::Open(db_dir, log_.With("component", "datastore"));
  if (!datastore.ok()) log_.Fatal("Cannot start datastore", {logging::Err(datastore.error())});
  datastore_ = std::move(datastore.value());
}

void Server::Serve(httputil::Router& router) {
  std::string address = "127.0.0.1:" + std::to_string(port_);
  log_.Info("Starting HTTP server: " + address, {{"listen", address}});
  HttpServerOptions options;
  // A head is admitted only if the router would not refuse it and it announces no body outside
  // /api. The lambda owns a share of the rules, so they live as long as the server keeps it.
  options.admit_head = [rules = access_rules_](const httputil::Request& head) {
    return rules->AdmitsHead(head) && !CarriesBodyNoRouteReads(head);
  };
  options.handle_at_once = AnsweredAtOnce;
  options.timers = timers_;
  // Must come before options is moved into the HTTP server below.
  AllowOpenFilesFor(options.max_connections, log_);
  // The router is held by reference, so it must not be destroyed while requests can still arrive;
  // Shutdown stops the server first.
  auto handler = [&router](httputil::ResponseWriter& w, httputil::Request& r) {
    router.ServeHTTP(w, r);
  };
  const auto host_port = static_cast<uint16_t>(port_);
  auto listening = inherited_listener_
                       ? HttpServer::Adopt(env_, *inherited_listener_, "127.0.0.1", host_port, handler,
                                           std::move(options))
                       : HttpServer::Listen(env_, "127.0.0.1", host_port, handler, std::move(options));
  if (!listening.ok()) log_.Fatal("Cannot start server", {logging::Err(listening.error())});
  http_server_ = std::move(listening.value());
  // Serve of the HTTP server runs on a thread of its own, which leaves the calling thread free to
  // wait for the signal.
  auto listener = env_.StartThread([this] {
    base::Status status = http_server_->Serve();
    // stopping_ tells an error caused by Shutdown from a real failure, which ends the process.
    if (!status.ok() && !stopping_) log_.Fatal("Cannot start server", {logging::Err(status.error())});
  });
  if (!listener.ok()) {
    log_.Fatal("Cannot start server",
               {logging::Err(base::Error::Wrap("cannot start the thread that accepts connections", listener.error()))});
  }
  listener_ = std::move(listener).value();
}

void Server::WaitForSignal() { platform::WaitForShutdownSignal(); }

void Server::Shutdown() {
  log_.Info("Shutting down Zorv server...");
  // Work that runs on (publish runs, watches, sockets) ends first and is
  // joined with the services, so that it can still record how it ended
  // before the database closes.
  root_ctx_->Cancel();
  {
    // The inner block is the watchdog's span: it ends when the services are gone, so closing the
    // datastore is not under the time limit. If the limit runs out within the block, the process
    // exits without reaching that close.
    TeardownWatchdog watchdog(env_);
    // Set before Stop, so that an error Serve returns because of the stop is not taken as fatal.
    stopping_ = true;
    http_server_->Stop();
    // The thread uses http_server_ and stopping_, so it is joined before the teardown goes on.
    listener_.join();
    // The handlers hold the features' services (the run orchestrator among
    // them): dropping the routes ends those, then the shared services.
    router_.reset();
    services_.reset();
  }
  // Closed after the services, which hold a reference to it and may still write while they end.
  if (base::Status status = datastore_->Close(); !status.ok()) {
    log_.Error("Closing of the datastore failed", {logging::Err(status.error())});
  }
  log_.Info("Zorv server shut down completed");
  // Released last, so that the profiler stays in place through the shutdown as well.
  profiler_.reset();
}

}  // namespace zorv::server
