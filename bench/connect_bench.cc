// Connecting a stored connection through the backend (PUT .../connect) to a
// 3-node cluster whose leaf node binds the system account: with a
// system-account side next to without one, and next to nats.c's own connect
// of the system user, in paired rounds.
#include <nats/nats.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "fail.h"
#include "paired.h"
#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;
namespace bench = zorv::bench;
using bench::ConnectionSide;
using bench::Die;
using bench::TimeMs;
using zorv::testsupport::HttpClient;

// Stores a connection through the backend's API and gives the id it was assigned. Any answer but
// 200 ends the program, so the rounds never start without their connections.
std::string Create(HttpClient& http, const Json& body) {
  auto created = http.Request("POST", "/api/connections", body.dump());
  if (!created.ok() || created->status != 200) Die("cannot create a connection");
  return Json::parse(created->body)["id"];
}

// One connect and the disconnect after it; the connect's time.
double ConnectOnce(HttpClient& http, const std::string& id) {
  const std::string path = "/api/connections/" + id;
  double ms = TimeMs([&] {
    auto r = http.Request("PUT", path + "/connect");
    if (!r.ok() || r->status >= 300) Die("connect failed: " + (r.ok() ? std::to_string(r->status) + " " + r->body : r.error().message()));
  });
  // Left out of the measured time, but needed in each round: it takes the connection down again,
  // so that the next connect has real work to do.
  auto r = http.Request("PUT", path + "/disconnect");
  if (!r.ok() || r->status >= 300) Die("disconnect failed");
  return ms;
}

}  // namespace

int main() {
  auto nats = zorv::testsupport::NatsServer::StartClusterWithLeaf();
  if (!nats.ok()) Die(nats.error().message());
  const std::string url = (*nats)->url(0);

  // The backend gets an empty configuration folder of its own, away from the user's stored
  // connections. The folder and the cluster are declared before the backend, so they are destroyed
  // after it.
  zorv::testsupport::TempDir config;
  zorv::testsupport::BackendOptions options;
  options.env = {{"XDG_CONFIG_HOME", config.path()}};
  auto backend = zorv::testsupport::BackendProcess::Start(options);
  if (!backend.ok()) Die(backend.error().message());
  HttpClient http((*backend)->port());
  // Both connections use the same URL and the same work user; the second only adds the system
  // side. The difference between their times is therefore the cost of that side.
  const std::string work_only = Create(http, {{"name", "work"}, {"work_connection", ConnectionSide(url)}});
  const std::string with_sys = Create(http, {{"name", "work and system"},
                                             {"work_connection", ConnectionSide(url)},
                                             {"sys_connection", ConnectionSide(url, "sys", "sys-secret")}});

  bench::Rounds rounds("connect to a cluster whose leaf node binds the system account");
  rounds.Add("nats.c connect", [&] {
    // The time covers making the options, connecting as the system user and destroying both
    // objects. They are made anew each round, so nothing is reused from the one before.
    return TimeMs([&] {
      natsConnection* nc = nullptr;
      natsOptions* opts = nullptr;
      natsOptions_Create(&opts);
      natsOptions_SetURL(opts, url.c_str());
      natsOptions_SetUserInfo(opts, "sys", "sys-secret");
      if (natsConnection_Connect(&nc, opts) != NATS_OK) Die("nats.c cannot connect");
      natsConnection_Destroy(nc);
      natsOptions_Destroy(opts);
    });
  });
  rounds.Add("work side only", [&] { return ConnectOnce(http, work_only); });
  rounds.Add("with system side", [&] { return ConnectOnce(http, with_sys); });
  // This difference has a bound of 1000 on it, in the milliseconds that TimeMs measures; the ratio
  // below is given without one.
  rounds.Figure("connect with a system-account side, beyond without",
                bench::Difference("with system side", "work side only"), bench::AtMost(1000));
  rounds.Figure("connect, work side only, × nats.c's connect", bench::Ratio("work side only", "nats.c connect"));
  rounds.Run();
  // Closes the nats.c library as a whole, so it has to come after the last round that connects
  // through it.
  nats_Close();
  return 0;
}
