// Reads through the backend while the connection's server is stopped (a
// stream, its message page, the stream list, the key-value buckets and their
// statistics), in paired rounds with GET /health, and the same reads while
// the server runs. A read during an outage should answer its error about as
// fast as one with the server up answers its data.
#include <nats/nats.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "fail.h"
#include "paired.h"
#include "raw_nats.h"
#include "support/http_client.h"
#include "support/nats_server.h"

namespace {

using Json = nlohmann::json;
namespace bench = zorv::bench;
using bench::Die;
using zorv::testsupport::HttpClient;

// Each read and GET /health in paired rounds; with the server down, each
// read's figure is its time over /health's.
void TimeReads(const HttpClient& http, const std::vector<std::pair<const char*, std::string>>& reads, bool up) {
  bench::Rounds rounds(up ? "reads with the server up" : "reads while the server is stopped");
  auto timed = [&http](const std::string& target, bool ok) {
    return [&http, target, ok] {
      return bench::TimeMs([&] {
        auto answer = http.Get(target);
        if (!answer.ok()) Die(target + ": " + answer.error().message());
        if (ok && answer->status != 200) Die(target + " answered " + std::to_string(answer->status));
      });
    };
  };
  rounds.Add("/health", timed("/health", true));
  for (const auto& [what, target] : reads) {
    rounds.Add(what, timed(target, up));
    if (!up) rounds.Figure(std::string("during an outage, ") + what + ", × /health", bench::Ratio(what, "/health"));
  }
  rounds.Run();
}

}  // namespace

int main() {
  auto nats = zorv::testsupport::NatsServer::Start();
  if (!nats.ok()) Die(nats.error().message());
  auto backend = zorv::bench::StartBackendWithConnection((*nats)->url());
  if (!backend.ok()) Die(backend.error().message());
  const std::string base = (*backend)->connection_path;
  HttpClient http((*backend)->process->port());

  // A work-queue stream of 1,000 messages, as users open them.
  auto created = http.Request("POST", base + "/streams/from-config",
                              Json{{"name", "WORK"}, {"subjects", {"work.>"}}, {"retention", "workqueue"},
                                   {"storage", "file"}, {"num_replicas", 1}}
                                  .dump());
  if (!created.ok() || created->status != 201) Die("cannot create the stream");
  if (http.Request("POST", base + "/kv_buckets", Json{{"bucket", "cfg"}, {"storage", "file"}}.dump())->status != 201) {
    Die("cannot create the bucket");
  }
  {
    bench::RawNats raw((*nats)->url());
    for (int i = 0; i < 1000; ++i) bench::Check(natsConnection_PublishString(raw.get(), "work.a", "job"), "publish");
    bench::Check(natsConnection_FlushTimeout(raw.get(), 10000), "flush");
  }

  const std::vector<std::pair<const char*, std::string>> reads = {
      {"stream", base + "/streams/WORK"},
      {"message page", base + "/streams/WORK/messages"},
      {"stream list (fresh)", base + "/streams?disableCache=true"},
      {"key-value buckets", base + "/kv_buckets"},
      {"key-value statistics", base + "/kv_bucket_stats"},
  };
  TimeReads(http, reads, true);

  (*nats)->Stop();
  // The first read that fails tells that the backend has seen the outage.
  for (int i = 0; i < 1000; ++i) {
    auto answer = http.Get(base + "/streams/WORK");
    if (answer.ok() && answer->status != 200) break;
  }
  TimeReads(http, reads, false);
  return 0;
}
