// The testing client's services, built once by Start and shared by every
// route. Run features add their services (orchestrator, run statistics)
// here and build them in BuildServices.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/error.h"
#include "datastore/datastore.h"
#include "feature/services.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "platform/temp_files.h"
#include "testingclient/collection_config.h"
#include "testingclient/collection_files.h"
#include "testingclient/collection_service.h"
#include "testingclient/collection_storage.h"
#include "testingclient/file_locks.h"
#include "testingclient/settings_service.h"

namespace zorv::testingclient {

struct TestingClientServices {
  // The collections' files go through it.
  platform::Env* env = nullptr;
  base::ContextPtr root_ctx;
  logging::Logger log;
  // Where writers of the collections' files write their temporary names
  // down while the files exist.
  platform::TempFileRegistry* temp_files = nullptr;
  // Held by every save of a collection's file from its checks to its end.
  std::unique_ptr<FileLocks> file_locks;
  std::unique_ptr<CollectionFileService> files;
  std::unique_ptr<CollectionStorage> storage;
  std::unique_ptr<CollectionService> collections;
  std::unique_ptr<SettingsService> settings;
  std::unique_ptr<ManifestCreatorService> manifest_creator;
  std::unique_ptr<FileInspector> inspector;
  std::unique_ptr<DirScanner> scanner;
};

// Builds the services in order from what the backend shares with every
// feature; fails when the settings cannot be stored or the records of work
// in flight are missing.
base::Result<std::shared_ptr<TestingClientServices>> BuildServices(const feature::Services& shared);

}  // namespace zorv::testingclient
