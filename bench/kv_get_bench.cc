// Reads one key of a key-value bucket through the backend's
// GET /kv_buckets/{bucket}/keys/{key} over a kept-alive HTTP connection next
// to nats.c's kvStore_Get on a bucket opened once, in alternating rounds, and
// prints the median time of one get of each and their ratio.
#include <nats/nats.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "kept_alive_client.h"
#include "timing.h"
#include "support/http_client.h"
#include "support/nats_server.h"

namespace {

using zorv::bench::KeptAliveClient;
using zorv::bench::Median;
using zorv::bench::TimeMs;
using zorv::testsupport::NatsServer;

int EnvInt(const char* name, int fallback) {
  const char* env = std::getenv(name);
  return env ? std::max(1, std::atoi(env)) : fallback;
}

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "kv get bench: %s\n", text.c_str());
  std::exit(1);
}

}  // namespace

int main() {
  const int rounds = EnvInt("BENCH_ROUNDS", 21);
  const int gets = EnvInt("BENCH_GETS", 200);  // per round and side
  auto nats = NatsServer::Start({});
  if (!nats.ok()) Die(nats.error().message());

  natsConnection* nc = nullptr;
  natsOptions* opts = nullptr;
  natsOptions_Create(&opts);
  natsOptions_SetURL(opts, (*nats)->url().c_str());
  natsOptions_SetUserInfo(opts, "app", "app-secret");
  if (natsConnection_Connect(&nc, opts) != NATS_OK) Die("cannot connect");
  jsCtx* js = nullptr;
  if (natsConnection_JetStream(&js, nc, nullptr) != NATS_OK) Die("no JetStream context");
  kvConfig config;
  kvConfig_Init(&config);
  config.Bucket = "bench";
  config.StorageType = js_FileStorage;
  kvStore* kv = nullptr;
  if (js_CreateKeyValue(&kv, js, &config) != NATS_OK) Die("cannot create the bucket");
  const std::string value = R"({"service":"orders","replicas":3,"region":"eu-west"})";
  if (kvStore_PutString(nullptr, kv, "config.orders", value.c_str()) != NATS_OK) Die("cannot put the key");

  auto backend = zorv::bench::StartBackendWithConnection((*nats)->url());
  if (!backend.ok()) Die(backend.error().message());
  zorv::testsupport::HttpClient control((*backend)->process->port());
  if (auto connected = control.Request("PUT", (*backend)->connection_path + "/connect");
      !connected.ok() || connected->status >= 300) {
    Die("cannot connect the backend");
  }
  KeptAliveClient http((*backend)->process->port());
  const std::string target = (*backend)->connection_path + "/kv_buckets/bench/keys/config.orders";

  auto raw_get = [&] {
    kvEntry* e = nullptr;
    if (kvStore_Get(&e, kv, "config.orders") != NATS_OK) Die("kvStore_Get failed");
    kvEntry_Destroy(e);
  };
  // What the backend sends for a read once the bucket is known: one request
  // of the JetStream API's message get.
  auto raw_api_get = [&] {
    natsMsg* msg = nullptr;
    if (js_GetLastMsg(&msg, js, "KV_bench", "$KV.bench.config.orders", nullptr, nullptr) != NATS_OK) {
      Die("js_GetLastMsg failed");
    }
    natsMsg_Destroy(msg);
  };
  auto backend_get = [&] {
    KeptAliveClient::Answer answer = http.Get(target);
    if (answer.status != 200) Die("GET key answered " + std::to_string(answer.status) + ": " + answer.body);
  };
  for (int i = 0; i < 50; ++i) {  // connects, warms both sides
    raw_get();
    backend_get();
  }
  if (nlohmann::json::parse(http.Get(target).body)["value"] != value) Die("the backend read another value");

  std::vector<double> raw, raw_api, through_backend, health, ratios;
  for (int round = 0; round < rounds; ++round) {
    const double r = TimeMs([&] { for (int i = 0; i < gets; ++i) raw_get(); }) / gets;
    const double b = TimeMs([&] { for (int i = 0; i < gets; ++i) backend_get(); }) / gets;
    raw_api.push_back(TimeMs([&] {
                        for (int i = 0; i < gets; ++i) raw_api_get();
                      }) / gets);
    health.push_back(TimeMs([&] {
                       for (int i = 0; i < gets; ++i) http.Get("/health");
                     }) / gets);
    raw.push_back(r);
    through_backend.push_back(b);
    ratios.push_back(b / r);
  }
  std::printf("key-value get of one key (medians of %d alternating rounds of %d gets)\n", rounds, gets);
  std::printf("kvStore_Get on a bucket opened once (nats.c): %7.3f ms\n", Median(raw));
  std::printf("backend GET /kv_buckets/bench/keys/{key}:     %7.3f ms  (%.2fx kvStore_Get; target <= 1.5x)\n",
              Median(through_backend), Median(ratios));
  std::printf("js_GetLastMsg, the message-get request (nats.c): %5.3f ms\n", Median(raw_api));
  std::printf("backend GET /health (HTTP alone):              %7.3f ms\n", Median(health));

  kvStore_Destroy(kv);
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
  natsOptions_Destroy(opts);
  nats_Close();
  return 0;
}
