/*
 * Changes a backend's SQLite database between runs: a real backend first starts up and exits
 * cleanly, and only then is the file opened directly.
 */
#include "support/backend_database.h"

#include <string>

#include "logging/logger.h"

namespace zorv::testsupport {

base::Status ChangeBackendDatabase(const std::shared_ptr<BackendFolders>& folders,
                                   const datastore::TxFn& change) {
  {
    BackendOptions options;
    options.folders = folders;
    auto backend = BackendProcess::Start(options);
    if (!backend.ok()) return base::Error::Wrap("failed to start the backend", backend.error());
    // Stop waits for the process to end, so it is gone before the database is opened below.
    const int exit_code = (*backend)->Stop();
    if (exit_code != 0) {
      return base::Error("the backend exited with " + std::to_string(exit_code));
    }
  }
  auto db = datastore::SqliteDatastore::Open(folders->data_dir() + "/db", logging::Logger());
  if (!db.ok()) return base::Error::Wrap("failed to open the database", db.error());
  return (*db)->Update(change);
}

}  // namespace zorv::testsupport
