// A live statistics watch whose server restarts: the server comes back
// under a new ID, and until the watch finds the servers again it asks for
// the old one. What it says then is that cause, not a lack of privileges.
// In process over a real nats-server with a system account; the watch here
// finds the servers only once, so it keeps asking for the old ID.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "activity/activity_manager.h"
#include "activity/activity_status.h"
#include "connection/connection.h"
#include "natsutil/connection.h"
#include "servers/stats_watch.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/nats_server.h"

namespace zorv::servers {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

connection::ConnectionDetails PasswordSide(const std::string& url, const std::string& user,
                                           const std::string& password) {
  connection::ConnectionDetails side;
  side.url = url;
  side.authentication_type = std::string(connection::kAuthUsernamePassword);
  side.username_password = connection::UsernamePassword{user, password};
  return side;
}

std::string ServerId(const testsupport::NatsServer& nats) {
  auto varz = nats.Monitor("/varz");
  EXPECT_TRUE(varz.ok()) << varz.error().message();
  return varz.ok() ? Json::parse(*varz).value("server_id", std::string()) : std::string();
}

TEST(StatsRestartTest, AServerThatCameBackUnderANewIdIsNotBlamedOnPrivileges) {
  auto nats = testsupport::NatsServer::Start();
  ASSERT_TRUE(nats.ok()) << nats.error().message();
  testsupport::ConnectedServices connected;
  ASSERT_TRUE(connected.Open().ok());
  connection::Connection record;
  record.name = "stats";
  record.work_connection = PasswordSide((*nats)->url(), "app", "app-secret");
  record.sys_connection = PasswordSide((*nats)->url(), "sys", "sys-secret");
  ASSERT_TRUE(connected.records()->CreateConnection(record).ok());
  auto activities = activity::NewActivityManager(platform::Env::Default(), logging::Logger());
  ASSERT_TRUE(activities.ok());
  auto watches = std::make_shared<StatsWatches>(
      platform::Env::Default(), *connected.manager(), logging::Logger(),
      StatsWatchTiming{.collect_every = std::chrono::milliseconds(100), .discover_every = std::chrono::hours(1)});
  auto watch = (*activities)->NewActivity(activity::kServerStatsWatch, record.id, "Watching server stats", false);
  watches->Track(watch);
  auto stream = watches->WatchServerStatsWithHistory(base::Context::Background(), record.id, watch);
  ASSERT_TRUE(stream.ok()) << stream.error().message();

  // The next message of the watch that satisfies `wanted`; null when none
  // comes.
  auto next = [&](const std::function<bool(const Json&)>& wanted) {
    const auto give_up = std::chrono::steady_clock::now() + testsupport::kEventuallyBound;
    while (auto batch = (*stream)->batches()->ReceiveUntil(give_up)) {
      for (const OrderedJson& message : *batch) {
        const Json plain = Json::parse(message.dump());
        if (wanted(plain)) return plain;
      }
    }
    return Json();
  };
  const std::string old_id = ServerId(**nats);
  ASSERT_FALSE(next([&](const Json& m) { return m["type"] == "update" && m["server_id"] == old_id; }).is_null());

  (*nats)->Kill();
  ASSERT_TRUE((*nats)->Restart().ok());
  ASSERT_NE(ServerId(**nats), old_id);
  // Errors while the system connection is still away say so; once it is
  // back, the old ID has nobody to answer.
  const Json gone = next([&](const Json& m) {
    return m["type"] == "error" && m["server_id"] == old_id &&
           m["data"]["error"] != natsutil::kNotConnectedText &&
           m["data"]["error"] != "failed to receive server stats";
  });
  ASSERT_FALSE(gone.is_null()) << "no error for the old ID once the connection was back";
  EXPECT_EQ(gone["data"]["error"], ServerGoneText(old_id));
  EXPECT_THAT(gone["data"]["error"].get<std::string>(), Not(HasSubstr("system privileges")));

  watch->Abort();
  stream->reset();
  (*activities)->Shutdown();
  connected.Close();
}

}  // namespace
}  // namespace zorv::servers
