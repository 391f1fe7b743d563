/*
 * Wires the stored connection records to the manager of live connections, and takes the two apart
 * again at shutdown. New builds the records first, from the datastore, the secret key file and a
 * context reader, then a manager that has those records as its source, and last gives the records
 * a plain pointer back to the manager. That pointer owns nothing, so the destructor has to clear
 * it before it lets the manager go.
 */
#include "connection/services.h"

#include <utility>

#include "connection/secrets.h"
#include "connection/storage.h"
#include "globalsettings/service.h"
#include "platform/process.h"

namespace zorv::connection {
namespace {

base::Result<std::shared_ptr<ConnectionRecords>> BuildRecords(
    platform::Env& env, datastore::Datastore& db, const std::filesystem::path& config_dir,
    const logging::Logger& log) {
  auto settings = globalsettings::Service::Reader(db, log);
  RemoveLeftoverKeyFiles(env, config_dir, log);
  auto secrets = std::make_shared<const SecretBox>(SecretBox::ForConfigDir(config_dir, env));
  auto sealed = SealedConnections(db);
  if (!sealed.ok()) return sealed.error();
  // An unusable key is only logged and the build goes on, whereas a failure to read the records
  // just above ends it.
  if (base::Status usable = secrets->CheckKey(*sealed); !usable.ok()) {
    log.Error("connection secrets unavailable",
              {{"reason", usable.error().message()}, {"connections", sealed->size()}});
  }
  auto storage = NewDatastoreConnectionStorage(db, secrets);
  if (!storage.ok()) return storage.error();

  ContextReader::Options options;
  // Runs at each lookup, so it asks for the settings as they are then; with none stored the path
  // is empty. It holds its own copy of the service handle because it outlives this function.
  options.nsc_folder = [service = settings]() -> base::Result<std::string> {
    auto current = service.Get();
    if (!current.ok()) return current.error();
    return *current ? (*current)->nsc.binary_path : std::string();
  };
  const auto& variables = platform::ProcessEnvironment();
  if (auto it = variables.find("PATH"); it != variables.end()) options.start_path = it->second;
  auto contexts = std::make_shared<const ContextReader>(env, std::move(options));

  return std::make_shared<ConnectionRecords>(env, std::shared_ptr<ConnectionStorage>(std::move(*storage)),
                                             std::move(contexts), log);
}

}  // namespace

base::Result<std::unique_ptr<ConnectionServices>> ConnectionServices::New(
    platform::Env& env, datastore::Datastore& db, const std::filesystem::path& config_dir,
    std::function<void(const std::string& connection_id)> clear_cache,
    const logging::Logger& log, const base::ContextPtr& root_ctx) {
  auto records = BuildRecords(env, db, config_dir, log);
  if (!records.ok()) return records.error();
  ConnectionManagerOptions options;
  options.env = &env;
  options.source = *records;
  options.clear_cache = std::move(clear_cache);
  options.log = log;
  options.root_ctx = root_ctx;
  auto manager = NewConnectionManager(std::move(options));
  (*records)->SetManager(manager.get());
  return std::unique_ptr<ConnectionServices>(
      new ConnectionServices(std::move(*records), std::move(manager)));
}

ConnectionServices::ConnectionServices(std::shared_ptr<ConnectionRecords> records,
                                       std::shared_ptr<ConnectionManagerControl> manager)
    : records_(std::move(records)), manager_(std::move(manager)) {}

ConnectionServices::~ConnectionServices() {
  // The order matters: disconnects still running are waited for while the manager exists, then the
  // records drop their pointer, which would dangle once the manager is destroyed.
  records_->WaitForDisconnects();
  records_->SetManager(nullptr);
  manager_.reset();
}

}  // namespace zorv::connection
