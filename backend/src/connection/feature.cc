#include "connection/feature.h"

#include <memory>
#include <utility>

#include "cache/cache.h"
#include "connection/manager.h"
#include "connection/records.h"
#include "connection/routes.h"
#include "connection/secrets.h"
#include "connection/storage.h"
#include "globalsettings/service.h"
#include "platform/process.h"

namespace zorv::connection {
namespace {

// The records live as long as the process-wide manager that reads them.
std::shared_ptr<ConnectionRecords>& ProcessRecords() {
  static auto* records = new std::shared_ptr<ConnectionRecords>();
  return *records;
}

base::Result<std::shared_ptr<ConnectionRecords>> BuildRecords(
    datastore::Datastore& db, const std::filesystem::path& config_dir, const logging::Logger& log) {
  auto settings = globalsettings::Service::New(db, log);
  if (!settings.ok()) return settings.error();

  auto has_records = HasStoredConnections(db);
  if (!has_records.ok()) return has_records.error();
  // A new key is made only while nothing is stored under an old one.
  auto secrets = std::make_shared<const SecretBox>(SecretBox::LoadOrCreate(config_dir, !*has_records));
  if (!secrets->has_key()) {
    log.Error("connection secrets unavailable", {{"reason", secrets->key_error()}});
  }
  auto storage = NewDatastoreConnectionStorage(db, secrets);
  if (!storage.ok()) return storage.error();

  ContextReader::Options options;
  options.nsc_folder = [service = *settings]() -> base::Result<std::string> {
    auto current = service.Get();
    if (!current.ok()) return current.error();
    return *current ? (*current)->nsc.binary_path : std::string();
  };
  const auto& env = platform::ProcessEnvironment();
  if (auto it = env.find("PATH"); it != env.end()) options.start_path = it->second;
  auto contexts = std::make_shared<const ContextReader>(std::move(options));

  return std::make_shared<ConnectionRecords>(std::shared_ptr<ConnectionStorage>(std::move(*storage)),
                                             std::move(contexts), log);
}

}  // namespace

base::Status Start(datastore::Datastore& db, httputil::Router& api,
                   httputil::Router& per_connection, const std::filesystem::path& config_dir,
                   const logging::Logger& log,
                   const std::function<void(std::shared_ptr<void>)>& keep) {
  auto& records = ProcessRecords();
  if (!records) {
    auto built = BuildRecords(db, config_dir, log);
    if (!built.ok()) return built.error();
    records = std::move(*built);
  }
  ConnectionManagerControl& manager = GetOrCreateConnectionManager([&] {
    ConnectionManagerOptions options;
    options.source = records;
    options.clear_cache = [](const std::string& id) { cache::GetCache().Clear(id); };
    options.log = log;
    return options;
  });
  records->SetManager(&manager);
  if (keep) {
    // The manager keeps the records for the life of the process; the guard
    // only makes sure no disconnect task outlives the server.
    struct DisconnectGuard {
      std::shared_ptr<ConnectionRecords> records;
      ~DisconnectGuard() {
        if (records) records->WaitForDisconnects();
      }
    };
    keep(std::make_shared<DisconnectGuard>(DisconnectGuard{records}));
  }
  RegisterConnectionRoutes(api, per_connection, *records, manager, log);
  return base::Ok();
}

}  // namespace zorv::connection
