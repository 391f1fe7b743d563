/*
 * Declares the call that adds the backup routes around a shared service.
 */
#pragma once

#include <memory>

#include "backup/backup_service.h"
#include "feature/routes.h"

namespace zorv::backup {

void AddRoutes(feature::Routes& routes, std::shared_ptr<BackupService> service);

}  // namespace zorv::backup
