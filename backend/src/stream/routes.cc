#include "stream/routes.h"

#include "stream/handlers.h"

namespace zorv::stream {
namespace {

using StreamHandler = void (*)(StreamService&, httputil::ResponseWriter&, httputil::Request&);

httputil::Handler With(const std::shared_ptr<StreamService>& streams, StreamHandler handler) {
  return [streams, handler](httputil::ResponseWriter& w, httputil::Request& r) { handler(*streams, w, r); };
}

}  // namespace

void AddRoutes(feature::Routes& routes, const std::shared_ptr<StreamService>& s) {
  routes.Add({
      {"GET", "/api/connections/{connectionID}/streams", With(s, GetStreamsHandler)},
      {"GET", "/api/connections/{connectionID}/stream_names", With(s, GetStreamNamesHandler)},
      {"GET", "/api/connections/{connectionID}/stream_stats", With(s, GetStreamStatsHandler)},
      {"POST", "/api/connections/{connectionID}/streams", With(s, CreateStreamHandler)},
      {"POST", "/api/connections/{connectionID}/streams/preview-config", PreviewStreamConfigHandler},
      {"POST", "/api/connections/{connectionID}/streams/preview-terraform", With(s, PreviewStreamTerraformConfigHandler)},
      {"POST", "/api/connections/{connectionID}/streams/from-config", With(s, CreateStreamFromConfigHandler)},
      {"GET", "/api/connections/{connectionID}/streams/{name}", With(s, GetStreamHandler)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/config", With(s, GetStreamConfigHandler)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/raw-config", With(s, GetStreamRawConfigHandler)},
      {"GET", "/api/connections/{connectionID}/streams/{name}/form-config", With(s, GetStreamFormConfigHandler)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}", With(s, UpdateStreamHandler)},
      {"POST", "/api/connections/{connectionID}/streams/{name}/dry-run", With(s, UpdateStreamDryRunHandler)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/seal", With(s, SealStreamHandler)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/step-down-leader", With(s, StepDownStreamLeaderHandler)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/purge", With(s, PurgeStreamHandler)},
      {"DELETE", "/api/connections/{connectionID}/streams/{name}", With(s, DeleteStreamHandler)},
  });
}

}  // namespace zorv::stream
