/*
 * Declares the one call that adds the key-value routes, bound to a shared service.
 */
#pragma once

#include <memory>

#include "feature/routes.h"
#include "kv/service.h"
#include "websocketutil/accept.h"

namespace zorv::kv {

void AddRoutes(feature::Routes& routes, std::shared_ptr<KVService> service,
               const websocketutil::SocketSetup& sockets);

}  // namespace zorv::kv
