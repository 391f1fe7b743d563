#include "stream/feature.h"

#include "stream/routes.h"
#include "stream/service.h"

namespace zorv::stream {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  if (services.streams == nullptr) return base::Error("the stream service was not built");
  AddRoutes(routes, *services.streams);
  return base::Ok();
}

}  // namespace zorv::stream
