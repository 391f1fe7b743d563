// Bulk deletion of streams, key-value buckets and object stores over the
// socket GET /bulk-delete of a connection.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::bulkdelete {

// Uses the stream service the stream feature published; never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::bulkdelete
