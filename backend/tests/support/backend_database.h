// Writes straight into a backend's database file while no backend runs, to
// store what the API would refuse (e.g. a record that no longer decodes).
#pragma once

#include <memory>

#include "base/error.h"
#include "datastore/datastore.h"
#include "support/backend_process.h"

namespace zorv::testsupport {

// Starts and stops the backend once on folders, so that it creates its
// database, then applies change to that database in one transaction.
base::Status ChangeBackendDatabase(const std::shared_ptr<BackendFolders>& folders,
                                   const datastore::TxFn& change);

}  // namespace zorv::testsupport
