// Connecting a stored connection through the backend (PUT .../connect) to a
// 3-node cluster whose leaf node binds the system account: with a
// system-account side next to without one, and next to nats.c's own connect
// of the same user.
#include <nats/nats.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "timing.h"
#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;
using zorv::bench::Median;
using zorv::bench::TimeMs;
using zorv::testsupport::HttpClient;

int Runs() {
  const char* env = std::getenv("BENCH_RUNS");
  return env ? std::max(1, std::atoi(env)) : 5;
}

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "connect bench: %s\n", text.c_str());
  std::exit(1);
}

Json Side(const std::string& url, const std::string& user, const std::string& password) {
  return {{"url", url},
          {"authentication_type", "username_password"},
          {"username_password", {{"username", user}, {"password", password}}}};
}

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
  auto r = http.Request("PUT", path + "/disconnect");
  if (!r.ok() || r->status >= 300) Die("disconnect failed");
  return ms;
}

}  // namespace

int main() {
  auto nats = zorv::testsupport::NatsServer::StartClusterWithLeaf();
  if (!nats.ok()) Die(nats.error().message());
  const std::string url = (*nats)->url(0);

  zorv::testsupport::TempDir config;
  zorv::testsupport::BackendOptions options;
  options.env = {{"XDG_CONFIG_HOME", config.path()}};
  auto backend = zorv::testsupport::BackendProcess::Start(options);
  if (!backend.ok()) Die(backend.error().message());
  HttpClient http((*backend)->port());
  const std::string work_only = Create(http, {{"name", "work"}, {"work_connection", Side(url, "app", "app-secret")}});
  const std::string with_sys = Create(http, {{"name", "work and system"},
                                             {"work_connection", Side(url, "app", "app-secret")},
                                             {"sys_connection", Side(url, "sys", "sys-secret")}});

  std::vector<double> raw, plain, sys;
  for (int run = 0; run < Runs(); ++run) {
    raw.push_back(TimeMs([&] {
      natsConnection* nc = nullptr;
      natsOptions* opts = nullptr;
      natsOptions_Create(&opts);
      natsOptions_SetURL(opts, url.c_str());
      natsOptions_SetUserInfo(opts, "sys", "sys-secret");
      if (natsConnection_Connect(&nc, opts) != NATS_OK) Die("nats.c cannot connect");
      natsConnection_Destroy(nc);
      natsOptions_Destroy(opts);
    }));
    plain.push_back(ConnectOnce(http, work_only));
    sys.push_back(ConnectOnce(http, with_sys));
  }
  const double r = Median(raw), p = Median(plain), s = Median(sys);
  std::printf("connect to a cluster whose leaf node binds the system account (medians of %d runs)\n", Runs());
  std::printf("nats.c connect of the system user:        %8.1f ms\n", r);
  std::printf("backend connect, work side only:          %8.1f ms\n", p);
  std::printf("backend connect, with system-account side:%8.1f ms  (%.2fx work side only; target within 1 s of it)\n",
              s, s / p);
  nats_Close();
  return 0;
}
