// The stream feature: administration of a connection's JetStream streams.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::stream {

// Adds the stream routes over services.streams, the StreamService the server
// builds with NewStreamService and hands on to the features that come after
// (key-value buckets). Fails only when that service is missing.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::stream
