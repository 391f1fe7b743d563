/*
 * Starts the feature by registering its routes; the services are not used.
 */
#include "schemaregistry/feature.h"

#include "schemaregistry/routes.h"

namespace zorv::schemaregistry {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  AddRoutes(routes);
  return base::Ok();
}

}  // namespace zorv::schemaregistry
