#pragma once

#include <memory>

#include "feature/routes.h"
#include "kv/service.h"

namespace zorv::kv {

void AddRoutes(feature::Routes& routes, std::shared_ptr<KVService> service);

}  // namespace zorv::kv
