// Filter sets: stored message filters for the stream pages, in three scopes.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::filtersets {

// Adds the four routes under /streams/{name}/filter-sets and drops a
// connection's sets when the connection is deleted. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::filtersets
