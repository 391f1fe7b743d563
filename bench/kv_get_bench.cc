// Reads one key of a key-value bucket through the backend's
// GET /kv_buckets/{bucket}/keys/{key} over one kept-alive HTTP connection, in
// paired rounds with nats.c's kvStore_Get on a bucket opened once, as a
// program that keeps its handle reads it. Each round reads the key
// BENCH_KV_GETS (200) times on each side, and asks GET /health as often over
// the same kind of connection: one HTTP exchange plus one kvStore_Get is the
// floor of any read served over HTTP, printed next to the figure. And the
// read the backend makes, a last-message get of the key's subject (answered
// by the stream's leader, so a read right after a write sees it), made with
// nats.c as often: one HTTP exchange plus that get is the floor of the
// backend's way of reading.
#include <nats/nats.h>

#include <string>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "fail.h"
#include "kept_alive_client.h"
#include "kv/names.h"
#include "paired.h"
#include "raw_nats.h"
#include "support/http_client.h"
#include "support/nats_server.h"

namespace {

using Json = nlohmann::json;
namespace bench = zorv::bench;
using bench::Check;
using bench::Die;

constexpr const char* kBucket = "settings";
constexpr const char* kKey = "app.theme";
constexpr const char* kValue = R"({"theme":"dark","density":"compact","sidebar":true,"font_size":13})";

}  // namespace

int main() {
  const int gets = static_cast<int>(bench::EnvNumber("BENCH_KV_GETS", 200));
  auto nats = zorv::testsupport::NatsServer::Start();
  if (!nats.ok()) Die(nats.error().message());
  auto backend = bench::StartBackendWithConnection((*nats)->url());
  if (!backend.ok()) Die(backend.error().message());
  const std::string buckets = (*backend)->connection_path + "/kv_buckets";
  zorv::testsupport::HttpClient http((*backend)->process->port());
  auto created = http.Request("POST", buckets, Json{{"bucket", kBucket}, {"storage", "file"}}.dump());
  if (!created.ok() || created->status != 201) Die("cannot create the bucket");
  auto put = http.Request("POST", buckets + "/" + kBucket + "/keys", Json{{"key", kKey}, {"value", kValue}}.dump());
  if (!put.ok() || put->status >= 300) Die("cannot put the key");

  bench::RawNats raw((*nats)->url());
  kvStore* kv = nullptr;
  Check(js_KeyValue(&kv, raw.JetStream(), kBucket), "open the bucket");

  bench::KeptAliveClient kept_alive((*backend)->process->port());
  const std::string target = buckets + "/" + kBucket + "/keys/" + kKey;
  bench::Rounds rounds("key-value get of one key, " + bench::Count(gets) + " gets per round on each side");
  rounds.Add("backend", [&] {
    return bench::TimeMs([&] {
      for (int i = 0; i < gets; ++i) {
        auto answer = kept_alive.Get(target);
        if (answer.status != 200) Die("GET " + target + " answered " + std::to_string(answer.status));
      }
    });
  });
  rounds.Add("/health", [&] {
    return bench::TimeMs([&] {
      for (int i = 0; i < gets; ++i) {
        if (kept_alive.Get("/health").status != 200) Die("GET /health failed");
      }
    });
  });
  rounds.Add("kvStore_Get", [&] {
    return bench::TimeMs([&] {
      for (int i = 0; i < gets; ++i) {
        kvEntry* entry = nullptr;
        Check(kvStore_Get(&entry, kv, kKey), "kvStore_Get");
        kvEntry_Destroy(entry);
      }
    });
  });
  const std::string stream = zorv::kv::StreamName(kBucket);
  const std::string subject = zorv::kv::KeySubject(kBucket, kKey);
  rounds.Add("last-message get", [&] {
    return bench::TimeMs([&] {
      for (int i = 0; i < gets; ++i) {
        natsMsg* msg = nullptr;
        Check(js_GetLastMsg(&msg, raw.JetStream(), stream.c_str(), subject.c_str(), nullptr, nullptr), "js_GetLastMsg");
        natsMsg_Destroy(msg);
      }
    });
  });
  rounds.Figure("key-value get of one key, × kvStore_Get on an open bucket", bench::Ratio("backend", "kvStore_Get"),
                bench::AtMost(1.5));
  rounds.Figure("floor of a key-value read over HTTP (GET /health + kvStore_Get), × kvStore_Get",
                {[](const bench::Measures& m) { return (m.at("/health") + m.at("kvStore_Get")) / m.at("kvStore_Get"); },
                 "x",
                 {}});
  rounds.Figure("key-value get of one key, × GET /health + a last-message get",
                {[](const bench::Measures& m) { return m.at("backend") / (m.at("/health") + m.at("last-message get")); },
                 "x",
                 {}});
  rounds.Run();

  kvStore_Destroy(kv);
  return 0;
}
