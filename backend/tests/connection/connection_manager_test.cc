// The connection manager against real nats-servers: connect, disconnect,
// getters, status subscriptions, JetStream probe and the kinds of
// authentication.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "connection/active_connection_manager.h"
#include "connection/jsm.h"
#include "connection/manager.h"
#include "connection/records.h"
#include "connection/status.h"
#include "datastore/datastore.h"
#include "natsutil/connection.h"
#include "natsutil/control_line.h"
#include "natsutil/jetstream_context.h"
#include "natsutil/nkey.h"
#include "platform/env.h"
#include "support/eventually.h"
#include "support/failing_env.h"
#include "support/nats_server.h"
#include "support/nats_server_suite.h"
#include "support/temp_dir.h"

namespace zorv::connection {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::Eventually;
using Json = nlohmann::ordered_json;

ConnectionDetails PasswordSide(const std::string& url, const std::string& user, const std::string& password) {
  ConnectionDetails side;
  side.url = url;
  side.authentication_type = std::string(kAuthUsernamePassword);
  side.username_password = UsernamePassword{user, password};
  return side;
}

// Records in a real database, read by a real manager.
class ManagerHarness {
 public:
  // The manager starts its threads through env.
  explicit ManagerHarness(platform::Env& env = platform::Env::Default()) {
    auto opened = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
    EXPECT_TRUE(opened.ok());
    db_ = std::move(opened.value());
    SecretBox::Key key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
    auto storage = NewDatastoreConnectionStorage(
        *db_, std::make_shared<const SecretBox>(SecretBox::WithKey(key, platform::Env::Default())));
    EXPECT_TRUE(storage.ok());
    storage_ = std::shared_ptr<ConnectionStorage>(std::move(storage.value()));
    records_ = std::make_shared<ConnectionRecords>(
        platform::Env::Default(), storage_,
        std::make_shared<const ContextReader>(platform::Env::Default(), ContextReader::Options{}), logging::Logger());
    ConnectionManagerOptions options;
    options.env = &env;
    options.source = records_;
    options.clear_cache = [this](const std::string& id) { cleared_.push_back(id); };
    manager_ = NewConnectionManager(options);
    records_->SetManager(manager_.get());
  }
  ~ManagerHarness() {
    records_->SetManager(nullptr);
    manager_.reset();
  }

  std::string Create(ConnectionDetails work, std::optional<ConnectionDetails> sys = std::nullopt) {
    Connection record;
    record.name = "test";
    record.work_connection = std::move(work);
    record.sys_connection = std::move(sys);
    auto err = records_->CreateConnection(record);
    EXPECT_TRUE(err.ok()) << err.error().message();
    return record.id;
  }

  ConnectionManagerControl& manager() { return *manager_; }
  ConnectionStorage& storage() { return *storage_; }
  const std::vector<std::string>& cleared() const { return cleared_; }
  testsupport::TempDir& dir() { return dir_; }

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  std::shared_ptr<ConnectionStorage> storage_;
  std::shared_ptr<ConnectionRecords> records_;
  std::shared_ptr<ConnectionManagerControl> manager_;
  std::vector<std::string> cleared_;
};

// Client connections the server sees from this program ("Zorv Desktop").
int ZorvClients(const testsupport::NatsServer& server) {
  auto connz = server.Monitor("/connz?limit=1000");
  if (!connz.ok()) return -1;
  auto json = nlohmann::json::parse(*connz, nullptr, false);
  int count = 0;
  for (const auto& c : json.value("connections", nlohmann::json::array())) {
    if (c.value("name", "") == "Zorv Desktop") ++count;
  }
  return count;
}

// Waits until the server sees `expected` client connections of this program.
testing::AssertionResult ZorvClientsSettleAt(const testsupport::NatsServer& server, int expected) {
  return Eventually(seconds(10), std::to_string(expected) + " clients of this program on the server",
                    [&] { return ZorvClients(server) == expected; })
         << " (it sees " << ZorvClients(server) << ")";
}

// Takes status frames of one connection until one satisfies want.
Json WaitForFrame(StatusSubscription& sub, const std::string& id,
                  const std::function<bool(const Json&)>& want, milliseconds timeout = seconds(15)) {
  auto ctx = base::Context::WithTimeout(base::Context::Background(), timeout).value();
  while (auto entry = sub.Next(ctx)) {
    Json frame = ConnectionStatusDetailsToDTO(*entry);
    if (frame["connection_id"] == id && want(frame)) return frame;
  }
  return Json();
}

using ConnectionManagerTest = testsupport::NatsServerSuite;

TEST_F(ConnectionManagerTest, TenParallelConnectsMakeOnePairOfClientConnections) {
  ManagerHarness h;
  std::string id = h.Create(PasswordSide(server_->url(), "app", "app-secret"),
                            PasswordSide(server_->url(), "sys", "sys-secret"));
  std::vector<std::thread> threads;
  std::atomic<int> successes{0};
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&] {
      if (h.manager().Connect(id).success) ++successes;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(successes, 10);
  // Every Connect has returned, so no client connection is still being
  // opened: a second pair would already be listed (or closing).
  EXPECT_TRUE(ZorvClientsSettleAt(*server_, 2));

  // A live connection: connect again opens nothing.
  ConnectResult again = h.manager().Connect(id);
  EXPECT_TRUE(again.success);
  EXPECT_TRUE(again.has_sys && again.sys_connected);
  EXPECT_EQ(ZorvClients(*server_), 2);

  EXPECT_TRUE(h.manager().Disconnect(id).ok());
  EXPECT_TRUE(ZorvClientsSettleAt(*server_, 0));
  EXPECT_EQ(h.cleared(), std::vector<std::string>{id});
  // Disconnecting again is no error.
  EXPECT_TRUE(h.manager().Disconnect(id).ok());
  EXPECT_TRUE(h.manager().Disconnect("never-connected").ok());
}

TEST_F(ConnectionManagerTest, FailedSidesAreAllOrNothing) {
  ManagerHarness h;
  // Work side fine, sys side with a wrong password: the work side is closed again.
  std::string bad_sys = h.Create(PasswordSide(server_->url(), "app", "app-secret"),
                                 PasswordSide(server_->url(), "sys", "wrong"));
  ConnectResult result = h.manager().Connect(bad_sys);
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.general_error.ok());
  EXPECT_TRUE(result.work_connected);
  EXPECT_TRUE(result.work_connection_error.ok());
  EXPECT_TRUE(result.has_sys);
  EXPECT_FALSE(result.sys_connected);
  ASSERT_FALSE(result.sys_connection_error.ok());
  EXPECT_EQ(result.sys_connection_error.error().message(), "Authorization Violation");
  // The user's to change, not the backend's own trouble (which connect answers 503).
  EXPECT_FALSE(result.sys_connection_error.error().Is(base::ErrorKind::kUnavailable));
  EXPECT_TRUE(ZorvClientsSettleAt(*server_, 0));

  Json dto = ConnectResultToDTO(result);
  EXPECT_FALSE(dto.contains("general_error"));
  EXPECT_FALSE(dto.contains("work_connection_error"));
  EXPECT_TRUE(dto.contains("sys_connection_error"));
  Json frame = ConnectionStatusDetailsToDTO(*h.manager().StatusEntry(bad_sys));
  EXPECT_FALSE(frame["initial_connect_in_progress"].get<bool>());
  EXPECT_TRUE(frame["work_status"].is_null());
  EXPECT_FALSE(frame["connect_result"]["success"].get<bool>());

  // A wrong work password.
  std::string bad_work = h.Create(PasswordSide(server_->url(), "app", "nope"));
  result = h.manager().Connect(bad_work);
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.work_connected);
  EXPECT_FALSE(result.work_connection_error.ok());
  EXPECT_FALSE(result.has_sys);

  // A record that does not exist: a general error, kept for later subscribers.
  result = h.manager().Connect("missing-id");
  ASSERT_FALSE(result.general_error.ok());
  EXPECT_EQ(result.general_error.error().message(), "connection \"missing-id\" not found");
  auto sub = h.manager().SubscribeConnectionStatus(base::Context::WithCancel(base::Context::Background()));
  Json seen = WaitForFrame(
      *sub, "missing-id", [](const Json&) { return true; }, seconds(2));
  EXPECT_EQ(seen["connect_result"]["general_error"], "connection \"missing-id\" not found");

  // The getters of a connection that cannot connect.
  std::string unreachable = h.Create(PasswordSide("nats://127.0.0.1:1", "app", "app-secret"));
  result = h.manager().Connect(unreachable);
  ASSERT_FALSE(result.work_connection_error.ok());
  EXPECT_EQ(result.work_connection_error.error().message(), "No server available for connection");
  EXPECT_FALSE(result.work_connection_error.error().Is(base::ErrorKind::kUnavailable));
  auto conn = h.manager().GetWorkConnectionForID(unreachable);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(),
            "no active connection found for id " + unreachable + ": No server available for connection");
  auto js = h.manager().GetJetStreamContextForID(unreachable);
  ASSERT_FALSE(js.ok());
  EXPECT_EQ(js.error().message(), "no active connection found for id " + unreachable);
}

// A connection whose monitor cannot start is not kept (it would never be
// refreshed nor opened again), and the connect says why as the backend's
// own trouble: a thread it could not start, which connect answers 503.
TEST_F(ConnectionManagerTest, AConnectWhoseMonitorCannotStartFailsAsTheBackendsOwnTrouble) {
  testsupport::ThreadLimitEnv env;
  ManagerHarness h(env);
  const std::string id = h.Create(PasswordSide(server_->url(), "app", "app-secret"));
  // Every start from now on: the JetStream probe then runs on the connect's
  // own thread, and the monitor cannot start.
  env.refusals = 1000;
  ConnectResult result = h.manager().Connect(id);
  EXPECT_FALSE(result.success);
  ASSERT_FALSE(result.general_error.ok());
  EXPECT_EQ(result.general_error.error().message(),
            "cannot monitor the connection: cannot start a thread: thread start refused: Resource temporarily "
            "unavailable");
  EXPECT_TRUE(result.general_error.error().Is(base::ErrorKind::kUnavailable));
  Json frame = ConnectionStatusDetailsToDTO(*h.manager().StatusEntry(id));
  EXPECT_TRUE(frame["work_status"].is_null()) << frame;
  EXPECT_FALSE(frame["initial_connect_in_progress"].get<bool>()) << frame;
  // A request that connects on demand fails alike, and says why.
  auto jsm = h.manager().GetJSMForID(id);
  ASSERT_FALSE(jsm.ok());
  EXPECT_EQ(jsm.error().message(), "no active connection found for id " + id + ": " +
                                       result.general_error.error().message());
  EXPECT_TRUE(jsm.error().Is(base::ErrorKind::kUnavailable));
  env.refusals = 0;
}

TEST_F(ConnectionManagerTest, GettersConnectOnDemandAndHandlesOutliveDisconnect) {
  ManagerHarness h;
  std::string id = h.Create(PasswordSide(server_->url(), "app", "app-secret"));

  // Never connects by itself.
  EXPECT_FALSE(h.manager().GetJetStreamContextForID(id).ok());
  EXPECT_EQ(ZorvClients(*server_), 0);

  auto work = h.manager().GetWorkConnectionForID(id);
  ASSERT_TRUE(work.ok()) << work.error().message();
  auto sys = h.manager().GetSysConnectionForID(id);
  ASSERT_FALSE(sys.ok());
  EXPECT_EQ(sys.error().message(), "no sys connection configured");
  EXPECT_FALSE(h.manager().GetSysJSMForID(id).ok());

  auto jsm = h.manager().GetJSMForID(id);
  ASSERT_TRUE(jsm.ok()) << jsm.error().message();
  auto again = h.manager().GetJSMForID(id);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(jsm->get(), again->get());
  auto info = (*jsm)->AccountInfo();
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_TRUE(info->contains("limits"));
  auto missing = (*jsm)->Request("STREAM.INFO.NOPE");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(JetStreamErrorCode(missing.error()), 10059);
  EXPECT_EQ(missing.error().message(), "stream not found (10059)");

  auto js = h.manager().GetJetStreamContextForID(id);
  ASSERT_TRUE(js.ok()) << js.error().message();

  // The handle stays usable after Disconnect: calls fail, nothing crashes.
  natsutil::ConnectionPtr held = *work;
  EXPECT_TRUE(h.manager().Disconnect(id).ok());
  EXPECT_TRUE(Eventually(seconds(10), "the held connection to close", [&] { return held->IsClosed(); }));
  EXPECT_EQ(natsConnection_PublishString(held->raw(), "after.disconnect", "x"), NATS_CONNECTION_CLOSED);
  EXPECT_FALSE((*js).get() == nullptr);
  EXPECT_FALSE(h.manager().GetJetStreamContextForID(id).ok());

  // A getter that connects on demand makes a new attempt with a new entry.
  auto old_entry = h.manager().StatusEntry(id);
  auto reconnected = h.manager().GetWorkConnectionForID(id);
  ASSERT_TRUE(reconnected.ok());
  EXPECT_NE(reconnected->get(), held.get());
  EXPECT_NE(h.manager().StatusEntry(id), old_entry);
}

TEST_F(ConnectionManagerTest, RecordGoneWhileLiveKeepsTheLiveEntry) {
  ManagerHarness h;
  std::string id = h.Create(PasswordSide(server_->url(), "app", "app-secret"));
  ASSERT_TRUE(h.manager().Connect(id).success);
  auto live = h.manager().StatusEntry(id);
  ASSERT_TRUE(h.storage().DeleteConnection(id).ok());
  ConnectResult result = h.manager().Connect(id);
  EXPECT_FALSE(result.general_error.ok());
  // The live entry stays, so Disconnect still closes its client connection.
  EXPECT_EQ(h.manager().StatusEntry(id), live);
  EXPECT_TRUE(h.manager().Disconnect(id).ok());
  EXPECT_TRUE(ZorvClientsSettleAt(*server_, 0));
}

TEST_F(ConnectionManagerTest, AClientConnectionTheServerClosesIsOpenedAgain) {
  ManagerHarness h;
  std::string id = h.Create(PasswordSide(server_->url(), "app", "app-secret"),
                            PasswordSide(server_->url(), "sys", "sys-secret"));
  auto sub = h.manager().SubscribeConnectionStatus(base::Context::WithCancel(base::Context::Background()));
  ASSERT_TRUE(h.manager().Connect(id).success);
  auto work_is = [](const char* status) {
    return [status](const Json& f) { return f["work_status"].is_object() && f["work_status"]["status"] == status; };
  };
  ASSERT_TRUE(WaitForFrame(*sub, id, work_is("CONNECTED")).is_object());
  auto closed = h.manager().GetWorkConnectionForID(id);
  ASSERT_TRUE(closed.ok()) << closed.error().message();
  auto old_jsm = h.manager().GetJSMForID(id);
  ASSERT_TRUE(old_jsm.ok()) << old_jsm.error().message();

  // A line over the server's limit, sent past every check: the server ends
  // the connection and nats.c does not reconnect by itself.
  const std::string too_long(natsutil::kMaxControlLine + 10, 'x');
  natsConnection_PublishString((*closed)->raw(), too_long.c_str(), "");
  natsConnection_Flush((*closed)->raw());
  Json reopening = WaitForFrame(*sub, id, work_is("RECONNECTING"));
  ASSERT_TRUE(reopening.is_object()) << "the closed side was not reported as reconnecting";
  EXPECT_NE(reopening["work_status"].value("disconnect_error", "").find("maximum control line exceeded"),
            std::string::npos)
      << reopening.dump();
  EXPECT_EQ(reopening["sys_status"]["status"], "CONNECTED");

  Json back = WaitForFrame(*sub, id, work_is("CONNECTED"));
  ASSERT_TRUE(back.is_object()) << "the closed side was not opened again";
  EXPECT_FALSE(back["work_status"].contains("disconnect_error")) << back.dump();
  EXPECT_TRUE((*closed)->IsClosed());

  // Getters hand out the new client connection and JetStream handle; the
  // handles taken before stay usable and fail.
  auto reopened = h.manager().GetWorkConnectionForID(id);
  ASSERT_TRUE(reopened.ok());
  EXPECT_NE(reopened->get(), closed->get());
  EXPECT_EQ((*reopened)->Status(), natsutil::kClientConnected);
  auto jsm = h.manager().GetJSMForID(id);
  ASSERT_TRUE(jsm.ok()) << jsm.error().message();
  EXPECT_NE(jsm->get(), old_jsm->get());
  EXPECT_TRUE((*jsm)->AccountInfo().ok());
  EXPECT_FALSE((*old_jsm)->AccountInfo().ok());
  EXPECT_TRUE(ZorvClientsSettleAt(*server_, 2));

  EXPECT_TRUE(h.manager().Disconnect(id).ok());
  EXPECT_TRUE(ZorvClientsSettleAt(*server_, 0));
}

TEST_F(ConnectionManagerTest, ContextFileGoneAndDeletionCallbacks) {
  ManagerHarness h;
  const std::string file = h.dir().Join("gone.json");
  testsupport::WriteFileText(
      file, nlohmann::json{{"url", server_->url()}, {"user", "app"}, {"password", "app-secret"}}.dump());
  ConnectionDetails side;
  side.context_connection = true;
  side.context_file_path = file;
  std::string id = h.Create(side);
  std::filesystem::remove(file);
  ConnectResult result = h.manager().Connect(id);
  EXPECT_FALSE(result.success);
  ASSERT_FALSE(result.work_connection_error.ok());
  EXPECT_FALSE(result.work_connection_error.error().message().empty());
  EXPECT_EQ(ZorvClients(*server_), 0);

  std::vector<std::string> calls;
  h.manager().RegisterConnectionDeletionCallback(
      [&](const std::string& gone) { calls.push_back("a:" + gone); });
  h.manager().RegisterConnectionDeletionCallback(
      [&](const std::string& gone) { calls.push_back("b:" + gone); });
  for (const auto& callback : h.manager().DeletionCallbacks()) callback("x");
  EXPECT_EQ(calls, (std::vector<std::string>{"a:x", "b:x"}));
}

TEST_F(ConnectionManagerTest, JetStreamEnabledPerAccount) {
  ManagerHarness h;
  std::string app = h.Create(PasswordSide(server_->url(), "app", "app-secret"),
                             PasswordSide(server_->url(), "sys", "sys-secret"));
  std::string nojs = h.Create(PasswordSide(server_->url(), "nojs", "nojs-secret"));
  auto sub = h.manager().SubscribeConnectionStatus(base::Context::WithCancel(base::Context::Background()));
  ASSERT_TRUE(h.manager().Connect(app).success);
  ASSERT_TRUE(h.manager().Connect(nojs).success);

  // The probe's outcome, in the first view of a live connection when the
  // server answered within the connect's wait, else in a later one.
  auto decided = [](const char* side) {
    return [side](const Json& f) { return f[side].is_object() && !f[side]["jetstream_enabled"].is_null(); };
  };
  ASSERT_TRUE(WaitForFrame(*sub, app, decided("work_status")).is_object());
  ASSERT_TRUE(WaitForFrame(*sub, app, decided("sys_status")).is_object());
  ASSERT_TRUE(WaitForFrame(*sub, nojs, decided("work_status")).is_object());
  Json app_view = ConnectionStatusDetailsToDTO(*h.manager().StatusEntry(app));
  EXPECT_EQ(app_view["work_status"]["jetstream_enabled"], true);
  EXPECT_EQ(app_view["sys_status"]["jetstream_enabled"], false);
  EXPECT_EQ(app_view["work_status"]["status"], "CONNECTED");
  EXPECT_EQ(app_view["work_status"]["connected_server_name"], "zorv-test-0");
  EXPECT_EQ(app_view["work_status"]["connected_server_version"], "2.9.10");
  EXPECT_EQ(app_view["work_status"]["connected_url_redacted"], server_->url());
  EXPECT_FALSE(app_view["work_status"]["connected_server_id"].get<std::string>().empty());
  EXPECT_TRUE(app_view["sys_status"].is_object());
  EXPECT_FALSE(app_view.contains("connect_result"));

  Json nojs_view = ConnectionStatusDetailsToDTO(*h.manager().StatusEntry(nojs));
  EXPECT_EQ(nojs_view["work_status"]["jetstream_enabled"], false);
  EXPECT_TRUE(nojs_view["sys_status"].is_null());
  for (int i = 0; i < 2; ++i) {
    auto jsm = h.manager().GetJSMForID(nojs);
    ASSERT_FALSE(jsm.ok());
    EXPECT_EQ(jsm.error().message(), "JetStream not enabled on server");
  }
  EXPECT_TRUE(h.manager().GetJSMForID(app).ok());
}

// With a leaf node bound to the system account, the server leaves that
// account's JetStream request unanswered: the connect does not wait for the
// probe's time-out, and the probe's decision (no answer counts as enabled)
// arrives later as a status change.
TEST(ConnectionProbeTest, AProbeTheServerLeavesUnansweredDoesNotHoldTheConnect) {
  auto cluster = testsupport::NatsServer::StartClusterWithLeaf();
  ASSERT_TRUE(cluster.ok()) << cluster.error().message();
  ManagerHarness h;
  const std::string url = (*cluster)->url(0);
  std::string id = h.Create(PasswordSide(url, "app", "app-secret"), PasswordSide(url, "sys", "sys-secret"));
  auto sub = h.manager().SubscribeConnectionStatus(base::Context::WithCancel(base::Context::Background()));

  ConnectResult connected = h.manager().Connect(id);
  ASSERT_TRUE(connected.success);
  Json first = ConnectionStatusDetailsToDTO(*h.manager().StatusEntry(id));
  EXPECT_EQ(first["sys_status"]["status"], "CONNECTED");
  EXPECT_TRUE(first["sys_status"]["jetstream_enabled"].is_null()) << first.dump();
  // The work side works meanwhile.
  EXPECT_TRUE(h.manager().GetJSMForID(id).ok());

  Json later = WaitForFrame(
      *sub, id, [](const Json& f) { return f["sys_status"].is_object() && !f["sys_status"]["jetstream_enabled"].is_null(); },
      seconds(60));
  ASSERT_TRUE(later.is_object()) << "the probe's outcome never arrived";
  EXPECT_EQ(later["sys_status"]["jetstream_enabled"], true);
  EXPECT_EQ(later["work_status"]["jetstream_enabled"], true);
  EXPECT_TRUE(h.manager().GetSysJSMForID(id).ok());

  // A probe still running when the connection goes leaves nothing behind:
  // a new connect starts afresh.
  ASSERT_TRUE(h.manager().Disconnect(id).ok());
  ASSERT_TRUE(h.manager().Connect(id).success);
  EXPECT_TRUE(h.manager().Disconnect(id).ok());
  auto entry = h.manager().StatusEntry(id);
  base::ReaderMutexLock lock(entry->mu);
  EXPECT_TRUE(entry->active_connection == std::nullopt);
}

TEST_F(ConnectionManagerTest, StatusFollowsServerStopAndRestart) {
  auto started = testsupport::NatsServer::Start();
  ASSERT_TRUE(started.ok()) << started.error().message();
  auto& server = **started;
  ManagerHarness h;
  // User information in the URL is masked in the view.
  std::string url = "nats://app:app-secret@127.0.0.1:" + std::to_string(server.client_port());
  ConnectionDetails work;
  work.url = url;
  work.authentication_type = std::string(kAuthNone);
  std::string id = h.Create(work);

  auto sub_ctx = base::Context::WithCancel(base::Context::Background());
  auto sub = h.manager().SubscribeConnectionStatus(sub_ctx);
  std::thread connect([&] { EXPECT_TRUE(h.manager().Connect(id).success); });
  Json connecting =
      WaitForFrame(*sub, id, [](const Json& f) { return f["initial_connect_in_progress"] == true; });
  connect.join();
  EXPECT_TRUE(connecting["work_status"].is_null());
  Json connected = WaitForFrame(*sub, id, [](const Json& f) {
    return f["work_status"].is_object() && f["work_status"]["status"] == "CONNECTED";
  });
  ASSERT_TRUE(connected.is_object());
  EXPECT_EQ(connected["work_status"]["connected_url_redacted"],
            "nats://app:xxxxx@127.0.0.1:" + std::to_string(server.client_port()));
  EXPECT_GE(connected["work_status"]["rtt"].get<double>(), 0.0);

  server.Stop();
  Json down = WaitForFrame(*sub, id, [](const Json& f) {
    return f["work_status"].is_object() &&
           (f["work_status"]["status"] == "RECONNECTING" || f["work_status"]["status"] == "DISCONNECTED");
  });
  ASSERT_TRUE(down.is_object()) << "no RECONNECTING frame";
  EXPECT_TRUE(down["work_status"].contains("disconnect_error")) << down.dump();

  ASSERT_TRUE(server.Restart().ok());
  Json up = WaitForFrame(*sub, id, [](const Json& f) {
    return f["work_status"].is_object() && f["work_status"]["status"] == "CONNECTED";
  });
  ASSERT_TRUE(up.is_object()) << "no CONNECTED frame after the restart";
  EXPECT_FALSE(up["work_status"].contains("disconnect_error"));

  EXPECT_TRUE(h.manager().Disconnect(id).ok());
  Json gone = WaitForFrame(*sub, id, [](const Json& f) {
    return f["work_status"].is_null() && f["initial_connect_in_progress"] == false;
  });
  ASSERT_TRUE(gone.is_object());
  EXPECT_FALSE(gone.contains("connect_result"));

  // A subscriber that comes later gets every connection tried since start.
  std::string other = h.Create(PasswordSide("nats://127.0.0.1:1", "a", "b"));
  h.manager().Connect(other);
  auto late = h.manager().SubscribeConnectionStatus(base::Context::WithCancel(base::Context::Background()));
  std::set<std::string> ids;
  auto ctx = base::Context::WithTimeout(base::Context::Background(), milliseconds(300)).value();
  while (auto entry = late->Next(ctx)) ids.insert(ConnectionStatusDetailsToDTO(*entry)["connection_id"]);
  EXPECT_EQ(ids, (std::set<std::string>{id, other}));

  // The subscription ends with its context.
  sub_ctx->Cancel();
  EXPECT_EQ(sub->Next(base::Context::Background()), nullptr);
}

// Other ways to authenticate: token, NKey seed, TLS with a CA through a
// NATS CLI context.
class ConnectionAuthTest : public ::testing::Test {};

TEST_F(ConnectionAuthTest, TokenAndNkeyUsers) {
  testsupport::NatsServerOptions token_options;
  token_options.token = "s3cret-token";
  auto token_server = testsupport::NatsServer::Start(token_options);
  ASSERT_TRUE(token_server.ok()) << token_server.error().message();

  auto user = natsutil::NKeyPair::CreateUser(platform::Env::Default());
  ASSERT_TRUE(user.ok());
  auto public_key = user->PublicKey();
  ASSERT_TRUE(public_key.ok());
  EXPECT_EQ(public_key->front(), 'U');
  EXPECT_EQ(user->Seed().substr(0, 2), "SU");
  testsupport::NatsServerOptions nkey_options;
  nkey_options.accounts = testsupport::DefaultAccounts();
  nkey_options.accounts[0].users.push_back({"", "", *public_key});
  auto nkey_server = testsupport::NatsServer::Start(nkey_options);
  ASSERT_TRUE(nkey_server.ok()) << nkey_server.error().message();

  ManagerHarness h;
  ConnectionDetails token;
  token.url = (*token_server)->url();
  token.authentication_type = std::string(kAuthToken);
  token.token = "s3cret-token";
  ConnectionDetails wrong_token = token;
  wrong_token.token = "wrong";
  ConnectionDetails nkey;
  nkey.url = (*nkey_server)->url();
  nkey.authentication_type = std::string(kAuthNkey);
  nkey.nkey = "-----BEGIN USER NKEY SEED-----\n" + user->Seed() + "\n------END USER NKEY SEED------\n";
  ConnectionDetails bad_nkey = nkey;
  bad_nkey.nkey = "SUNOTASEED";
  // A NATS CLI context names a file that holds the seed.
  testsupport::WriteFileText(h.dir().Join("user.nk"), user->Seed() + "\n");
  testsupport::WriteFileText(
      h.dir().Join("nkey.json"),
      nlohmann::json{{"url", (*nkey_server)->url()}, {"nkey", h.dir().Join("user.nk")}}.dump());
  ConnectionDetails nkey_context;
  nkey_context.context_connection = true;
  nkey_context.context_file_path = h.dir().Join("nkey.json");

  struct Case {
    std::string name;
    ConnectionDetails side;
    bool success;
    std::string error_prefix;
  } cases[] = {
      {"token", token, true, ""},
      {"wrong token", wrong_token, false, ""},
      {"nkey", nkey, true, ""},
      {"not a seed", bad_nkey, false, "invalid nkey: "},
      {"nkey file of a context", nkey_context, true, ""},
  };
  for (const auto& c : cases) {
    std::string id = h.Create(c.side);
    ConnectResult result = h.manager().Connect(id);
    EXPECT_EQ(result.success, c.success) << c.name;
    if (!c.error_prefix.empty()) {
      ASSERT_FALSE(result.work_connection_error.ok()) << c.name;
      EXPECT_EQ(result.work_connection_error.error().message().rfind(c.error_prefix, 0), 0u)
          << result.work_connection_error.error().message();
    }
    if (c.success) {
      auto jsm = h.manager().GetJSMForID(id);
      EXPECT_TRUE(jsm.ok()) << c.name << ": " << jsm.error().message();
    }
  }
}

bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Makes a CA, a server certificate for 127.0.0.1 and a client certificate.
bool MakeCertificates(const std::string& dir) {
  auto sign = [&](const std::string& name, const std::string& subject, const std::string& ext) {
    return "openssl req -newkey rsa:2048 -nodes -subj '" + subject + "' -keyout " + name + ".key -out " +
           name + ".csr >/dev/null 2>&1 && printf '" + ext + "\\n' > " + name + ".cnf && " +
           "openssl x509 -req -in " + name +
           ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile " + name + ".cnf -out " + name +
           ".pem >/dev/null 2>&1";
  };
  return RunShell("cd '" + dir + "' && " +
                  "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj '/CN=zorv test CA' "
                  "-keyout ca.key -out ca.pem >/dev/null 2>&1 && " +
                  sign("server", "/CN=localhost", "subjectAltName=IP:127.0.0.1,DNS:localhost") + " && " +
                  sign("client", "/CN=zorv client", "extendedKeyUsage=clientAuth"));
}

TEST_F(ConnectionAuthTest, TlsServerThroughContextWithCA) {
  testsupport::TempDir certs("zorv-tls");
  ASSERT_TRUE(MakeCertificates(certs.path()));
  testsupport::NatsServerOptions options;
  options.tls_cert = certs.Join("server.pem");
  options.tls_key = certs.Join("server.key");
  auto server = testsupport::NatsServer::Start(options);
  ASSERT_TRUE(server.ok()) << server.error().message();
  // A second server that also asks for a client certificate.
  options.tls_ca = certs.Join("ca.pem");
  options.tls_verify = true;
  auto verifying = testsupport::NatsServer::Start(options);
  ASSERT_TRUE(verifying.ok()) << verifying.error().message();

  auto tls_url = [](const testsupport::NatsServer& s) {
    return "tls://127.0.0.1:" + std::to_string(s.client_port());
  };
  auto context_file = [&](const std::string& name, const nlohmann::json& settings) {
    nlohmann::json context = settings;
    context["user"] = "app";
    context["password"] = "app-secret";
    testsupport::WriteFileText(certs.Join(name), context.dump());
    ConnectionDetails side;
    side.context_connection = true;
    side.context_file_path = certs.Join(name);
    return side;
  };
  struct Case {
    std::string name;
    ConnectionDetails side;
    bool success;
  } cases[] = {
      {"ca", context_file("ca.json", {{"url", tls_url(**server)}, {"ca", certs.Join("ca.pem")}}), true},
      {"no ca", context_file("no-ca.json", {{"url", tls_url(**server)}}), false},
      {"client certificate",
       context_file("client.json", {{"url", tls_url(**verifying)},
                                    {"ca", certs.Join("ca.pem")},
                                    {"cert", certs.Join("client.pem")},
                                    {"key", certs.Join("client.key")}}),
       true},
      {"no client certificate",
       context_file("no-client.json", {{"url", tls_url(**verifying)}, {"ca", certs.Join("ca.pem")}}), false},
  };
  ManagerHarness h;
  auto sub = h.manager().SubscribeConnectionStatus(base::Context::WithCancel(base::Context::Background()));
  for (const auto& c : cases) {
    std::string id = h.Create(c.side);
    ConnectResult result = h.manager().Connect(id);
    EXPECT_EQ(result.success, c.success)
        << c.name << ": "
        << (!result.work_connection_error.ok() ? result.work_connection_error.error().message() : "");
    if (!c.success) {
      EXPECT_FALSE(result.work_connection_error.ok()) << c.name;
      continue;
    }
    // The probe's outcome may come after the connect, on a busy machine.
    ASSERT_TRUE(WaitForFrame(*sub, id, [](const Json& f) {
                  return f["work_status"].is_object() && !f["work_status"]["jetstream_enabled"].is_null();
                }).is_object())
        << c.name;
    Json view = ConnectionStatusDetailsToDTO(*h.manager().StatusEntry(id));
    EXPECT_EQ(view["work_status"]["connected_server_version"], "2.9.10") << c.name;
    EXPECT_EQ(view["work_status"]["jetstream_enabled"], true) << c.name;
  }
}

std::string Base64Url(const std::string& data) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : data) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      out.push_back(kAlphabet[(buffer >> (bits - 6)) & 63]);
      bits -= 6;
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 63]);
  return out;
}

// A JWT of the NATS decentralised authentication, signed by signer.
std::string SignJwt(const natsutil::NKeyPair& signer, const nlohmann::json& claims) {
  std::string head = Base64Url(R"({"typ":"JWT","alg":"ed25519-nkey"})") + "." + Base64Url(claims.dump());
  auto signature = signer.Sign(head);
  EXPECT_TRUE(signature.ok());
  return head + "." + Base64Url(signature.ok() ? *signature : "");
}

TEST_F(ConnectionAuthTest, CredsFileUserOfAnOperator) {
  auto op = natsutil::NKeyPair::Create(platform::Env::Default(), natsutil::NKeyPair::kOperator);
  auto account = natsutil::NKeyPair::Create(platform::Env::Default(), natsutil::NKeyPair::kAccount);
  auto user = natsutil::NKeyPair::CreateUser(platform::Env::Default());
  ASSERT_TRUE(op.ok() && account.ok() && user.ok());
  std::string op_pub = *op->PublicKey(), account_pub = *account->PublicKey(), user_pub = *user->PublicKey();
  int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::string op_jwt = SignJwt(*op, {{"jti", "OPERATOR"},
                                     {"iat", now},
                                     {"iss", op_pub},
                                     {"name", "op"},
                                     {"sub", op_pub},
                                     {"nats", {{"type", "operator"}, {"version", 2}}}});
  nlohmann::json limits = {{"subs", -1},    {"data", -1},        {"payload", -1}, {"imports", -1},
                           {"exports", -1}, {"wildcards", true}, {"conn", -1},    {"leaf", -1}};
  std::string account_jwt =
      SignJwt(*op, {{"jti", "ACCOUNT"},
                    {"iat", now},
                    {"iss", op_pub},
                    {"name", "acc"},
                    {"sub", account_pub},
                    {"nats", {{"limits", limits}, {"type", "account"}, {"version", 2}}}});
  std::string user_jwt = SignJwt(*account, {{"jti", "USER"},
                                            {"iat", now},
                                            {"iss", account_pub},
                                            {"name", "u"},
                                            {"sub", user_pub},
                                            {"nats",
                                             {{"pub", nlohmann::json::object()},
                                              {"sub", nlohmann::json::object()},
                                              {"subs", -1},
                                              {"data", -1},
                                              {"payload", -1},
                                              {"type", "user"},
                                              {"version", 2}}}});
  // JetStream needs a system account among the operator's accounts.
  auto system = natsutil::NKeyPair::Create(platform::Env::Default(), natsutil::NKeyPair::kAccount);
  ASSERT_TRUE(system.ok());
  std::string system_pub = *system->PublicKey();
  std::string system_jwt =
      SignJwt(*op, {{"jti", "SYSTEM"},
                    {"iat", now},
                    {"iss", op_pub},
                    {"name", "sys"},
                    {"sub", system_pub},
                    {"nats", {{"limits", limits}, {"type", "account"}, {"version", 2}}}});
  // The fixture's token mode writes no accounts block, which operator mode
  // does not allow; the token itself is not used here.
  testsupport::NatsServerOptions options;
  options.token = "unused";
  options.extra_config = "operator: \"" + op_jwt + "\"\nresolver: MEMORY\nresolver_preload: {\n  " +
                         account_pub + ": \"" + account_jwt + "\"\n  " + system_pub + ": \"" + system_jwt +
                         "\"\n}\nsystem_account: " + system_pub + "\n";
  auto server = testsupport::NatsServer::Start(options);
  ASSERT_TRUE(server.ok()) << server.error().message();

  ManagerHarness h;
  const std::string creds = h.dir().Join("user.creds");
  testsupport::WriteFileText(
      creds, "-----BEGIN NATS USER JWT-----\n" + user_jwt +
                 "\n------END NATS USER JWT------\n\n-----BEGIN USER NKEY SEED-----\n" + user->Seed() +
                 "\n------END USER NKEY SEED------\n");
  ConnectionDetails side;
  side.url = (*server)->url();
  side.authentication_type = std::string(kAuthCredsFile);
  side.creds_file_path = creds;
  ConnectResult result = h.manager().Connect(h.Create(side));
  EXPECT_TRUE(result.success) << (!result.work_connection_error.ok()
                                      ? result.work_connection_error.error().message()
                                      : "");

  // A user of another (unknown) account is refused.
  auto stranger = natsutil::NKeyPair::Create(platform::Env::Default(), natsutil::NKeyPair::kAccount);
  ASSERT_TRUE(stranger.ok());
  std::string stranger_jwt = SignJwt(*stranger, {{"jti", "STRANGER"},
                                                 {"iat", now},
                                                 {"iss", *stranger->PublicKey()},
                                                 {"name", "s"},
                                                 {"sub", user_pub},
                                                 {"nats", {{"type", "user"}, {"version", 2}}}});
  const std::string bad_creds = h.dir().Join("stranger.creds");
  testsupport::WriteFileText(
      bad_creds, "-----BEGIN NATS USER JWT-----\n" + stranger_jwt +
                     "\n------END NATS USER JWT------\n\n-----BEGIN USER NKEY SEED-----\n" + user->Seed() +
                     "\n------END USER NKEY SEED------\n");
  side.creds_file_path = bad_creds;
  result = h.manager().Connect(h.Create(side));
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.work_connection_error.ok());
}

TEST_F(ConnectionAuthTest, ClusterThroughServerListAndContextInboxPrefix) {
  testsupport::NatsServerOptions options;
  options.nodes = 3;
  auto cluster = testsupport::NatsServer::Start(options);
  ASSERT_TRUE(cluster.ok()) << cluster.error().message();
  ManagerHarness h;

  // An unreachable server first in a spaced, comma-separated list.
  std::string list = "nats://127.0.0.1:1, " + (*cluster)->url(1);
  std::string id = h.Create(PasswordSide(list, "app", "app-secret"));
  ConnectResult result = h.manager().Connect(id);
  ASSERT_TRUE(result.success) << (!result.work_connection_error.ok()
                                      ? result.work_connection_error.error().message()
                                      : "");
  Json view;
  ASSERT_TRUE(Eventually(seconds(10), "two discovered servers", [&] {
    view = ConnectionStatusDetailsToDTO(*h.manager().StatusEntry(id));
    return view["work_status"]["discovered_servers"].size() >= 2;
  })) << view.dump();
  EXPECT_EQ(view["work_status"]["connected_cluster_name"], "zorv-test");
  EXPECT_EQ(view["work_status"]["connected_server_name"], "zorv-test-1");

  // A context with its own inbox prefix.
  const std::string file = h.dir().Join("inbox.json");
  testsupport::WriteFileText(file, nlohmann::json{{"url", (*cluster)->urls()},
                                                  {"user", "app"},
                                                  {"password", "app-secret"},
                                                  {"inbox_prefix", "_ZORV_INBOX"}}
                                       .dump());
  ConnectionDetails context;
  context.context_connection = true;
  context.context_file_path = file;
  std::string context_id = h.Create(context);
  auto conn = h.manager().GetWorkConnectionForID(context_id);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto inbox = (*conn)->NewInbox();
  ASSERT_TRUE(inbox.ok()) << inbox.error().message();
  EXPECT_EQ(inbox->rfind("_ZORV_INBOX.", 0), 0u);
  auto jsm = h.manager().GetJSMForID(context_id);
  ASSERT_TRUE(jsm.ok()) << jsm.error().message();
  EXPECT_TRUE((*jsm)->AccountInfo().ok());
}

TEST(ConnectionStatusViewTest, RttRoundingAndStatusNames) {
  struct RttCase {
    int64_t ns;
    double ms;
  } rtts[] = {
      {1'234'567, 1.23}, {1'235'000, 1.24}, {0, 0.0}, {4'999, 0.0}, {5'000, 0.01}, {12'345'678'901, 12345.68},
  };
  for (const auto& c : rtts) EXPECT_DOUBLE_EQ(RttMilliseconds(std::chrono::nanoseconds(c.ns)), c.ms) << c.ns;

  const char* names[] = {"DISCONNECTED", "CONNECTED",     "CLOSED",        "RECONNECTING",
                         "CONNECTING",   "DRAINING_SUBS", "DRAINING_PUBS", "unknown status"};
  for (int code = 0; code < 8; ++code) EXPECT_EQ(ConnectionStatusName(code), names[code]);
  // nats.c numbers its statuses differently.
  EXPECT_EQ(natsutil::MapNatsStatus(NATS_CONN_STATUS_CONNECTING), natsutil::kClientConnecting);
  EXPECT_EQ(natsutil::MapNatsStatus(NATS_CONN_STATUS_CONNECTED), natsutil::kClientConnected);
  EXPECT_EQ(natsutil::MapNatsStatus(NATS_CONN_STATUS_CLOSED), natsutil::kClientClosed);
  EXPECT_EQ(natsutil::MapNatsStatus(NATS_CONN_STATUS_RECONNECTING), natsutil::kClientReconnecting);
  EXPECT_EQ(natsutil::MapNatsStatus(NATS_CONN_STATUS_DISCONNECTED), natsutil::kClientDisconnected);
}

TEST(ConnectionStatusViewTest, RedactedURLs) {
  EXPECT_EQ(natsutil::RedactURL("nats://user:pass@host:4222"), "nats://user:xxxxx@host:4222");
  EXPECT_EQ(natsutil::RedactURL("nats://token@host:4222"), "nats://xxxxx@host:4222");
  EXPECT_EQ(natsutil::RedactURL("nats://host:4222"), "nats://host:4222");
  EXPECT_EQ(natsutil::SplitServerList(" nats://a:1, nats://b:2,,"),
            (std::vector<std::string>{"nats://a:1", "nats://b:2"}));
}

}  // namespace
}  // namespace zorv::connection
