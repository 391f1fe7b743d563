// Lists 10,000 streams through the backend's GET /streams (cold: cache
// bypassed; cached) next to the raw $JS.API.STREAM.LIST paging loop with
// nats.c on the same server, in paired rounds.
#include <nats/nats.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "fail.h"
#include "paired.h"
#include "raw_nats.h"
#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/nats_server.h"

namespace {

namespace bench = zorv::bench;
using bench::Die;
using bench::TimeMs;

using Json = nlohmann::json;
using zorv::testsupport::HttpClient;
using zorv::testsupport::NatsServer;

// The raw loop: every page of $JS.API.STREAM.LIST, parsed.
size_t RawList(bench::RawNats& nats) {
  size_t listed = 0;
  while (true) {
    // The offset is the number of streams seen so far. With 600 streams in pages of 256, the
    // requests use offsets 0, 256 and 512, and the last page's 88 bring the sum to 600.
    Json page = nats.Api("$JS.API.STREAM.LIST", {{"offset", listed}});
    size_t n = page["streams"].is_array() ? page["streams"].size() : 0;
    listed += n;
    // The empty page is a second way out: without it the loop would never end if streams vanished
    // and the total stayed out of reach.
    if (n == 0 || listed >= page["total"].get<size_t>()) return listed;
  }
}

}  // namespace

int main() {
  const int count = static_cast<int>(bench::EnvNumber("BENCH_STREAMS", 10000));
  zorv::testsupport::NatsServerOptions options;
  options.extra_config = "max_payload: 8MB\n";
  auto nats = NatsServer::Start(options);
  if (!nats.ok()) Die(nats.error().message());

  bench::RawNats raw((*nats)->url());

  double create_ms = TimeMs([&] {
    for (int i = 0; i < count; ++i) {
      char name[32];
      // Pads to five digits, as in bench_00042. The name is also the stream's only subject, so no
      // two streams overlap, which the server would refuse.
      std::snprintf(name, sizeof(name), "bench_%05d", i);
      raw.Api(std::string("$JS.API.STREAM.CREATE.") + name,
              {{"name", name}, {"subjects", {std::string(name)}}, {"storage", "memory"}});
    }
  });
  std::printf("created %d streams in %.0f ms\n", count, create_ms);

  auto backend = zorv::bench::StartBackendWithConnection((*nats)->url());
  if (!backend.ok()) Die(backend.error().message());
  HttpClient http((*backend)->process->port());
  const std::string list = (*backend)->connection_path + "/streams";

  // Timed: the answer received. The count is checked outside the timing.
  auto backend_list = [&](const std::string& query) {
    auto r = http.Request("GET", list + query);
    if (!r.ok() || r->status != 200) Die("GET /streams failed");
    return std::move(r->body);
  };
  // Both queries run once before the rounds, so the cost of connecting stays out of the figures
  // and the number of items is checked where parsing costs nothing.
  for (const char* query : {"?limit=0&disableCache=true", "?limit=0"}) {  // the first connects
    if (Json::parse(backend_list(query))["items"].size() != static_cast<size_t>(count)) {
      Die("GET /streams listed too few");
    }
  }

  bench::Rounds rounds("stream list of " + bench::Count(count) + " streams");
  // The names given to Add are the ones that Ratio and Value look up below. This side parses its
  // pages within the timing, while the backend's answers are only received.
  rounds.Add("raw STREAM.LIST loop", [&] {
    return TimeMs([&] {
      if (RawList(raw) != static_cast<size_t>(count)) Die("raw loop listed too few");
    });
  });
  rounds.Add("cold", [&] { return TimeMs([&] { backend_list("?limit=0&disableCache=true"); }); });
  rounds.Add("cached", [&] { return TimeMs([&] { backend_list("?limit=0"); }); });
  // Against a raw loop of 200 ms, the limit of 1.5 lets the cold list take 300 ms.
  rounds.Figure("stream list, " + bench::Count(count) + " streams, cold, × a raw STREAM.LIST loop",
                bench::Ratio("cold", "raw STREAM.LIST loop"), bench::AtMost(1.5));
  // Judged by its own time in milliseconds, not against the raw loop.
  rounds.Figure("stream list, " + bench::Count(count) + " streams, cached", bench::Value("cached"),
                bench::AtMost(300));
  rounds.Run();
  return 0;
}
