// The micro-service routes of the running backend against real services
// made with the official NATS JavaScript services client (js-peer/).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "microservices/dto.h"
#include "microservices/microservice_service.h"
#include "support/backend_process.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kPeerDir = testsupport::SourceDir() + "/backend/tests/microservices/js-peer";

// One node process running the named services; ended with the object.
class ServicePeer {
 public:
  // The output files lie in dir, so dir must outlive the peer. Keeping them in files lets the test
  // poll the script's progress and print its errors later.
  ServicePeer(const std::string& url, const std::vector<std::string>& services, const TempDir& dir,
              const std::string& name)
      : out_(dir.Join(name + ".out")), err_(dir.Join(name + ".err")) {
    // After the script path come the server URL, the user, the password and then one item per
    // service. An item such as "orders:2" leads to two instances of that service, as the test
    // below checks.
    std::vector<std::string> args = {kPeerDir + "/services.mjs", url, "app", "app-secret"};
    args.insert(args.end(), services.begin(), services.end());
    pid_ = SpawnProcess("/usr/bin/node", args, BuildEnvironment({}), out_, err_);
  }
  ~ServicePeer() { Stop(); }
  // Resetting pid_ makes a second call do nothing, so the destructor is harmless after a test has
  // stopped the peer itself.
  void Stop() {
    if (pid_ > 0) TerminateProcess(pid_);
    pid_ = -1;
  }
  // Waits until the script printed "ready"; fails once it has ended.
  testing::AssertionResult WaitReady() {
    // Tells the two reasons to stop polling apart. The condition returns true both for "ready" and
    // for a process that ended, so a crash is noticed at once and not after 30 seconds; the flag
    // then turns that apparent success into a failure.
    bool ended = false;
    testing::AssertionResult ready = Eventually(30s, "the service script to print \"ready\"", [&] {
      if (ReadFileText(out_).find("ready") != std::string::npos) return true;
      // A zero wait only asks whether the process has ended and does not hold up the polling.
      ended = WaitProcess(pid_, 0ms).has_value();
      return ended;
    });
    if (ended) return testing::AssertionFailure() << "the service script ended before it was ready";
    return ready;
  }
  std::string Errors() const { return ReadFileText(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
};

// Builds a chain in which each step needs the one before: the NATS server, the backend, a client
// for the backend's port, and a stored connection whose id_ goes into each request path. Members
// are destroyed in reverse order, so the client and the backend go before the NATS server, and
// dir_ goes last.
class MicroservicesBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked first so that a missing installation gives a clear hint and not a timeout. A fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_TRUE(std::filesystem::exists(kPeerDir + "/node_modules/@nats-io/services"))
        << "the JavaScript test peer is not installed: run scripts/install-deps";
    auto nats = NatsServer::Start();
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    nats_ = std::move(*nats);
    auto backend = BackendProcess::Start();
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
    http_ = std::make_unique<HttpClient>(backend_->port());
    Json body = {{"name", "services"}, {"work_connection", UserPasswordSide(nats_->url())}};
    auto r = http_->Request("POST", "/api/connections", body.dump());
    ASSERT_TRUE(r.ok() && r->status == 200);
    id_ = Json::parse(r->body)["id"];
  }

  // Only a failed transport counts as a test failure here; an HTTP error status is handed back for
  // the caller to judge. After a transport failure the caller gets a default response, so the test
  // can go on.
  HttpResponse Call(const std::string& path) {
    auto r = http_->Get("/api/connections/" + id_ + path);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : HttpResponse{};
  }
  // For routes that must answer 200. Any other status is recorded with its body and gives a null
  // value, so an error body is not parsed as if it were the result.
  Json GetJson(const std::string& path) {
    HttpResponse r = Call(path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.status == 200 ? Json::parse(r.body) : Json();
  }

  TempDir dir_;
  std::unique_ptr<NatsServer> nats_;
  std::unique_ptr<BackendProcess> backend_;
  std::unique_ptr<HttpClient> http_;
  std::string id_;
};

TEST_F(MicroservicesBackendTest, RealServicesListedWithInstancesAndStatistics) {
  // Before any service runs the names list is empty, and that is cached.
  Json empty = GetJson("/microservice_names");
  // This first request matters for later: it puts the empty list into the cache before any service
  // exists.
  EXPECT_EQ(empty, Json::parse(R"({"items":[],"total":0,"last_page":false})"));

  ServicePeer orders(nats_->url(), {"orders:2"}, dir_, "orders");
  ServicePeer billing(nats_->url(), {"billing:1"}, dir_, "billing");
  ASSERT_TRUE(orders.WaitReady()) << orders.Errors();
  ASSERT_TRUE(billing.WaitReady()) << billing.Errors();

  // Both services are up by now, yet the plain request must still show the old total of 0. Only
  // disableCache=true makes the backend ask again.
  EXPECT_EQ(GetJson("/microservice_names")["total"], 0) << "the cached empty list";
  Json names = GetJson("/microservice_names?disableCache=true");
  EXPECT_EQ(names["items"], Json::array({"billing", "orders"}));
  EXPECT_EQ(names["total"], 2);
  EXPECT_EQ(names["last_page"], false);
  EXPECT_EQ(GetJson("/microservice_names?search=ord")["items"], Json::array({"orders"}));
  // limit: an empty value is absent; 0 or less means the default.
  struct LimitCase {
    const char* query;
    int status;
    Json items;  // null for a failure
  };
  const LimitCase limits[] = {
      {"limit=1", 200, Json::array({"billing"})},   {"limit=", 200, Json::array({"billing", "orders"})},
      {"limit=0", 200, Json::array({"billing", "orders"})}, {"limit=-5", 200, Json::array({"billing", "orders"})},
      {"limit=abc", 500, nullptr},
  };
  for (const LimitCase& c : limits) {
    HttpResponse answer = Call(std::string("/microservice_names?") + c.query);
    EXPECT_EQ(answer.status, c.status) << c.query << ": " << answer.body;
    // Text that is not a number must give 500 with an error object, which has no items or total to
    // compare.
    if (c.status != 200) {
      EXPECT_EQ(Json::parse(answer.body)["type"], "TECHNICAL_ERROR") << c.query;
      continue;
    }
    EXPECT_EQ(Json::parse(answer.body)["items"], c.items) << c.query;
    // The total counts the services found, not the items returned: limit=1 gives one item but
    // still a total of 2.
    EXPECT_EQ(Json::parse(answer.body)["total"], 2) << c.query;
  }

  const std::regex rtt(R"(\d+\.\d ms)");
  Json info = GetJson("/microservices/orders/info");
  ASSERT_EQ(info.size(), 2u);
  // Two entries alone could be the same instance listed twice; the set reaches size 2 only if
  // their ids differ.
  std::set<std::string> instances;
  for (const Json& instance : info) {
    instances.insert(instance["id"].get<std::string>());
    EXPECT_EQ(instance["name"], "orders");
    EXPECT_EQ(instance["version"], "1.2.3");
    EXPECT_EQ(instance["description"], "orders for tests");
    EXPECT_EQ(instance["type"], "io.nats.micro.v1.info_response");
    ASSERT_EQ(instance["endpoints"].size(), 1u);
    EXPECT_EQ(instance["endpoints"][0]["subject"], "echo");
    EXPECT_EQ(instance["endpoints"][0]["metadata"]["kind"], "echo");
    EXPECT_FALSE(instance["endpoints"][0].contains("queue_group"));
    EXPECT_TRUE(std::regex_match(instance["rtt"].get<std::string>(), rtt)) << instance["rtt"];
  }
  EXPECT_EQ(instances.size(), 2u);

  Json stats = GetJson("/microservices/orders/stats");
  ASSERT_EQ(stats.size(), 2u);
  for (const Json& instance : stats) {
    EXPECT_EQ(instance["type"], "io.nats.micro.v1.stats_response");
    EXPECT_FALSE(instance["started"].get<std::string>().empty());
    // Nothing has called the echo endpoint, so the info and stats queries themselves must not show
    // up as requests.
    EXPECT_EQ(instance["endpoints"][0]["num_requests"], 0);
    EXPECT_TRUE(std::regex_match(instance["rtt"].get<std::string>(), rtt));
  }
  // Any of the ids would do; the set simply offers its smallest one first.
  const std::string one = *instances.begin();
  EXPECT_EQ(GetJson("/microservices/orders/stats/" + one)["id"], one);
  // Uses Call because GetJson would report the expected 404 as a failure. The body must be empty,
  // with no error object.
  HttpResponse missing = Call("/microservices/orders/stats/NOSUCHINSTANCE");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(GetJson("/microservices/billing/ping").size(), 1u);

  // A service that stops answering drops out.
  billing.Stop();
  // The cache has to be bypassed again, since an earlier answer would still name billing.
  EXPECT_EQ(GetJson("/microservice_names?disableCache=true")["items"], Json::array({"orders"}));
  // Asking for a service that nobody answers for is not an error: GetJson insists on status 200,
  // and the list is empty.
  EXPECT_EQ(GetJson("/microservices/billing/info"), Json::array());
  EXPECT_EQ(GetJson("/microservices/orders/ping").size(), 2u);
}

TEST(MicroserviceViewsTest, ResponseTimeText) {
  // 12345 microseconds are 12.345 ms, shown with one decimal as 12.3.
  EXPECT_EQ(microservices::RttText(12345us), "12.3 ms");
  EXPECT_EQ(microservices::RttText(0us), "0.0 ms");
  // A reply that carries only a name. The view must still offer endpoints as an empty array, while
  // metadata reads as null.
  microservices::MicroReply info{{{"name", "a"}}, 1ms};
  EXPECT_EQ(microservices::MicroInfoToMicroserviceInfoDTO(info)["endpoints"], nlohmann::ordered_json::array());
  EXPECT_TRUE(microservices::MicroInfoToMicroserviceInfoDTO(info)["metadata"].is_null());
}

TEST(MicroserviceViewsTest, NamesSortByNameOrByScoreKeepingArrivalOrderOnTies) {
  // The lambda takes its list by value because the sort works in place; arrived thus keeps its
  // order for the second call.
  auto names = [](std::vector<microservices::ScoredPing> pings, bool by_score) {
    microservices::SortMicroservicePings(pings, by_score);
    std::vector<std::string> out;
    for (const auto& p : pings) out.push_back(p.ping["name"]);
    return out;
  };
  // Scores sort from high to low, so zeta (0.9) comes before audit (0.4). Orders and billing tie
  // at 1 and must stay in arrival order; breaking the tie by name would put billing first and fail
  // the test.
  const std::vector<microservices::ScoredPing> arrived = {
      {{{"name", "orders"}}, 1}, {{{"name", "billing"}}, 1}, {{{"name", "audit"}}, 0.4}, {{{"name", "zeta"}}, 0.9}};
  EXPECT_EQ(names(arrived, false), (std::vector<std::string>{"audit", "billing", "orders", "zeta"}));
  EXPECT_EQ(names(arrived, true), (std::vector<std::string>{"orders", "billing", "zeta", "audit"}));
}

}  // namespace
}  // namespace zorv::testsupport
