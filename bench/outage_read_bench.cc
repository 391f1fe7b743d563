// Reads through the backend while the connection's server is stopped (a
// stream, its message page, the key-value buckets, the servers), each next
// to GET /health in the same run, and the same reads while the server runs.
// A read during an outage should answer its error about as fast as one
// with the server up answers its data.
#include <nats/nats.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "timing.h"

namespace {

using Json = nlohmann::json;
using zorv::bench::Median;
using zorv::bench::TimeMs;
using zorv::testsupport::HttpClient;

int Runs() {
  const char* env = std::getenv("BENCH_RUNS");
  return env ? std::max(1, std::atoi(env)) : 9;
}

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "outage read bench: %s\n", text.c_str());
  std::exit(1);
}

struct Figure {
  double median_ms = 0;
  double worst_ms = 0;
  int status = 0;
};

Figure Time(const HttpClient& http, const std::string& target) {
  std::vector<double> times;
  Figure figure;
  for (int i = 0; i < Runs(); ++i) {
    times.push_back(TimeMs([&] {
      auto answer = http.Get(target);
      if (!answer.ok()) Die(target + ": " + answer.error().message());
      figure.status = answer->status;
    }));
  }
  figure.median_ms = Median(times);
  figure.worst_ms = *std::max_element(times.begin(), times.end());
  return figure;
}

void Print(const char* phase, const char* what, const Figure& read, const Figure& health) {
  std::printf("%-8s %-28s %4d  median %9.2f ms  worst %9.2f ms   /health median %6.2f ms  (x%.0f)\n", phase, what,
              read.status, read.median_ms, read.worst_ms, health.median_ms,
              health.median_ms > 0 ? read.median_ms / health.median_ms : 0.0);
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
  natsConnection* nc = nullptr;
  if (natsConnection_ConnectTo(&nc, ("nats://app:app-secret@127.0.0.1:" + std::to_string((*nats)->client_port())).c_str()) !=
      NATS_OK) {
    Die("cannot connect");
  }
  for (int i = 0; i < 1000; ++i) natsConnection_PublishString(nc, "work.a", "job");
  natsConnection_FlushTimeout(nc, 10000);
  natsConnection_Destroy(nc);

  const std::vector<std::pair<const char*, std::string>> reads = {
      {"stream", base + "/streams/WORK"},
      {"message page", base + "/streams/WORK/messages"},
      {"stream list (fresh)", base + "/streams?disableCache=true"},
      {"key-value buckets", base + "/kv_buckets"},
      {"key-value statistics", base + "/kv_bucket_stats"},
  };
  for (const auto& [what, target] : reads) {
    const Figure read = Time(http, target);
    Print("up", what, read, Time(http, "/health"));
  }

  (*nats)->Stop();
  // The first read that fails tells that the backend has seen the outage.
  for (int i = 0; i < 1000; ++i) {
    auto answer = http.Get(base + "/streams/WORK");
    if (answer.ok() && answer->status != 200) break;
  }
  for (const auto& [what, target] : reads) {
    const Figure read = Time(http, target);
    Print("down", what, read, Time(http, "/health"));
  }
  return 0;
}
