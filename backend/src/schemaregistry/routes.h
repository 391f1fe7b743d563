/*
 * Declares the function that registers the feature's HTTP routes.
 */
#pragma once

#include "feature/routes.h"

namespace zorv::schemaregistry {

void AddRoutes(feature::Routes& routes);

}  // namespace zorv::schemaregistry
