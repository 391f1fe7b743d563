/*
 * Declares the function that adds the object store endpoints to the routes.
 */
#pragma once

#include <memory>

#include "feature/routes.h"
#include "objectstore/object_store_service.h"

namespace zorv::objectstore {

void AddRoutes(feature::Routes& routes, std::shared_ptr<ObjectStoreService> service);

}  // namespace zorv::objectstore
