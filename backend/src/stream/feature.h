// The stream feature: streams, their consumers and per-stream settings.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::stream {

base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::stream
