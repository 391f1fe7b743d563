// The schema-registry feature: the NATS API schemas the backend carries,
// searched, read and used for validation. It needs no NATS connection.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::schemaregistry {

// Adds the routes. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::schemaregistry
