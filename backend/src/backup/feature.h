// Stream backup: PUT /backup-restore/backup-streams of a connection.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::backup {

// Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::backup
