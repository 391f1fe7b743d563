/*
 * Declares the function that adds the global settings routes.
 */
#pragma once

#include "feature/routes.h"
#include "globalsettings/service.h"

namespace zorv::globalsettings {

void AddRoutes(feature::Routes& routes, const Service& service);

}  // namespace zorv::globalsettings
