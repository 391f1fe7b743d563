#include "stream/feature.h"

#include "stream/routes.h"
#include "stream/service.h"

namespace zorv::stream {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  auto streams = NewStreamService(*services.connection_manager, *services.datastore, *services.cache, services.log);
  if (!streams.ok()) return streams.error();
  AddRoutes(routes, *streams);
  if (services.published != nullptr) services.published->streams = *streams;
  return base::Ok();
}

}  // namespace zorv::stream
