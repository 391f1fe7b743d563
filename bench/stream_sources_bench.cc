// Opening a stream whose three sources are missing (GET /streams/{name}, which
// checks that each source exists) next to opening a stream without sources,
// in paired rounds.
#include <nats/nats.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "paired.h"
#include "support/http_client.h"
#include "support/nats_server.h"

namespace {

using Json = nlohmann::json;
namespace bench = zorv::bench;
using bench::TimeMs;

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "stream sources bench: %s\n", text.c_str());
  std::exit(1);
}

void Create(natsConnection* nc, const Json& config) {
  const std::string body = config.dump();
  const std::string subject = "$JS.API.STREAM.CREATE." + config["name"].get<std::string>();
  natsMsg* reply = nullptr;
  if (natsConnection_Request(&reply, nc, subject.c_str(), body.data(), static_cast<int>(body.size()), 10000) !=
      NATS_OK) {
    Die("cannot create " + subject);
  }
  natsMsg_Destroy(reply);
}

}  // namespace

int main() {
  auto nats = zorv::testsupport::NatsServer::Start();
  if (!nats.ok()) Die(nats.error().message());
  natsConnection* nc = nullptr;
  natsOptions* opts = nullptr;
  natsOptions_Create(&opts);
  natsOptions_SetURL(opts, (*nats)->url().c_str());
  natsOptions_SetUserInfo(opts, "app", "app-secret");
  if (natsConnection_Connect(&nc, opts) != NATS_OK) Die("cannot connect");
  Create(nc, {{"name", "PLAIN"}, {"subjects", {"plain"}}, {"storage", "memory"}});
  Create(nc, {{"name", "SOURCED"},
              {"storage", "memory"},
              {"sources", {{{"name", "GONE1"}}, {{"name", "GONE2"}}, {{"name", "GONE3"}}}}});

  auto backend = zorv::bench::StartBackendWithConnection((*nats)->url());
  if (!backend.ok()) Die(backend.error().message());
  zorv::testsupport::HttpClient http((*backend)->process->port());
  auto open = [&](const std::string& name) {
    auto r = http.Request("GET", (*backend)->connection_path + "/streams/" + name);
    if (!r.ok() || r->status != 200) Die("GET /streams/" + name + " failed");
  };
  open("PLAIN");  // connects
  bench::Rounds rounds("opening a stream");
  rounds.Add("no sources", [&] { return TimeMs([&] { open("PLAIN"); }); });
  rounds.Add("three missing sources", [&] { return TimeMs([&] { open("SOURCED"); }); });
  rounds.Figure("opening a stream with three missing sources, × one without",
                bench::Ratio("three missing sources", "no sources"));
  rounds.Run();
  natsConnection_Destroy(nc);
  natsOptions_Destroy(opts);
  nats_Close();
  return 0;
}
