// A running backend with one stored connection, as the benchmarks that go
// through the backend's routes need it.
#ifndef ZORV_BENCH_BACKEND_WITH_CONNECTION_H_
#define ZORV_BENCH_BACKEND_WITH_CONNECTION_H_

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace zorv::bench {

struct BackendWithConnection {
  testsupport::TempDir config;
  std::unique_ptr<testsupport::BackendProcess> process;
  std::string connection_path;  // "/api/connections/<id>"
};

// One side of a stored connection (work or system) that signs in with a
// user name and password.
inline nlohmann::json ConnectionSide(const std::string& url, const std::string& user = "app",
                                     const std::string& password = "app-secret") {
  return {{"url", url},
          {"authentication_type", "username_password"},
          {"username_password", {{"username", user}, {"password", password}}}};
}

// Starts the backend on a fresh configuration folder and stores a connection
// to nats_url that signs in as the user "app".
inline base::Result<std::unique_ptr<BackendWithConnection>> StartBackendWithConnection(const std::string& nats_url) {
  auto out = std::make_unique<BackendWithConnection>();
  testsupport::BackendOptions options;
  options.env = {{"XDG_CONFIG_HOME", out->config.path()}};
  auto process = testsupport::BackendProcess::Start(options);
  if (!process.ok()) return process.error();
  out->process = std::move(process).value();
  testsupport::HttpClient http(out->process->port());
  auto created = http.Request(
      "POST", "/api/connections",
      nlohmann::json{{"name", "bench"}, {"work_connection", ConnectionSide(nats_url)}}.dump());
  if (!created.ok() || created->status != 200) return base::Error("cannot create the connection");
  out->connection_path = "/api/connections/" + nlohmann::json::parse(created->body)["id"].get<std::string>();
  return out;
}

}  // namespace zorv::bench

#endif  // ZORV_BENCH_BACKEND_WITH_CONNECTION_H_
