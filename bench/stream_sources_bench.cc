// Opening a stream whose three sources are missing (GET /streams/{name}, which
// checks that each source exists) next to opening a stream without sources,
// in paired rounds.
#include <string>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "fail.h"
#include "paired.h"
#include "raw_nats.h"
#include "support/http_client.h"
#include "support/nats_server.h"

namespace bench = zorv::bench;
using bench::Die;
using bench::TimeMs;

int main() {
  auto nats = zorv::testsupport::NatsServer::Start();
  if (!nats.ok()) Die(nats.error().message());
  {
    // The block closes this connection before the backend starts, so it is there for the set-up
    // only.
    bench::RawNats raw((*nats)->url());
    raw.Api("$JS.API.STREAM.CREATE.PLAIN", {{"name", "PLAIN"}, {"subjects", {"plain"}}, {"storage", "memory"}});
    // GONE1 to GONE3 are never created, so every look at these sources finds nothing. The stream
    // has no subjects of its own.
    raw.Api("$JS.API.STREAM.CREATE.SOURCED",
            {{"name", "SOURCED"},
             {"storage", "memory"},
             {"sources", {{{"name", "GONE1"}}, {{"name", "GONE2"}}, {{"name", "GONE3"}}}}});
  }

  auto backend = zorv::bench::StartBackendWithConnection((*nats)->url());
  if (!backend.ok()) Die(backend.error().message());
  zorv::testsupport::HttpClient http((*backend)->process->port());
  // Any answer but 200 ends the benchmark, so a quick error cannot count as a quick opening.
  auto open = [&](const std::string& name) {
    auto r = http.Request("GET", (*backend)->connection_path + "/streams/" + name);
    if (!r.ok() || r->status != 200) Die("GET /streams/" + name + " failed");
  };
  // Done once outside the rounds, or the first timed opening would carry the cost of the
  // connection.
  open("PLAIN");  // connects
  bench::Rounds rounds("opening a stream");
  rounds.Add("no sources", [&] { return TimeMs([&] { open("PLAIN"); }); });
  rounds.Add("three missing sources", [&] { return TimeMs([&] { open("SOURCED"); }); });
  // Opening times of 6 ms and 4 ms would give 1.5; near 1, the source checks add next to nothing.
  // No target is set.
  rounds.Figure("opening a stream with three missing sources, × one without",
                bench::Ratio("three missing sources", "no sources"));
  rounds.Run();
  return 0;
}
