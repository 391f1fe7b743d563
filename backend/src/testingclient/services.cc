/*
 * Builds the testing client's services and hands them over in one shared object. Construction
 * follows dependency: file locks come before the file service, which comes before the collection
 * service, and the scanner comes last because it takes both that service and the inspector. A new
 * service has to be built after those it dereferences, since the pointers are null until then.
 */
#include "testingclient/services.h"

#include <thread>

#include "datastore/in_flight.h"

namespace zorv::testingclient {

base::Result<std::shared_ptr<TestingClientServices>> BuildServices(const feature::Services& shared) {
  const logging::Logger& log = shared.log;
  datastore::Datastore& db = *shared.datastore;
  if (shared.env == nullptr) return base::Error("the testing client needs the environment");
  if (shared.in_flight == nullptr) return base::Error("the testing client needs the records of work in flight");
  auto services = std::make_shared<TestingClientServices>();
  // The environment and the in-flight records are borrowed as plain pointers, so the backend must
  // keep them alive as long as the services.
  services->env = shared.env;
  services->root_ctx = shared.root_ctx;
  services->log = log;
  services->temp_files = shared.in_flight;
  services->file_locks = std::make_unique<FileLocks>();
  services->files =
      std::make_unique<CollectionFileService>(*services->env, log, *services->temp_files, *services->file_locks);
  services->storage = std::make_unique<DatastoreCollectionStorage>(db);
  services->collections = std::make_unique<CollectionService>(*services->env, *services->storage, *services->files, log);
  auto settings = SettingsService::New(db, log);
  // Returning here drops the shared object, which destroys the services built so far; the caller
  // gets a full set or an error.
  if (!settings.ok()) return settings.error();
  services->settings = std::move(*settings);
  services->manifest_creator = std::make_unique<ManifestCreatorService>(log, *services->files, *services->collections);
  services->inspector = std::make_unique<FileInspector>(*services->env);
  services->scanner = std::make_unique<DirScanner>(*services->env, std::thread::hardware_concurrency(),
                                                   *services->collections, *services->inspector);
  return services;
}

}  // namespace zorv::testingclient
