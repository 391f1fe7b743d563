// The services the server builds for the features, and their end at
// shutdown, against a real nats-server.
#include "server/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "activity/activity_manager.h"
#include "cache/cache.h"
#include "connection/manager.h"
#include "connection/records.h"
#include "platform/env.h"
#include "support/eventually.h"
#include "support/nats_server_suite.h"
#include "support/temp_dir.h"

namespace zorv::server {
namespace {

using namespace std::chrono_literals;

// Gives each test a nats-server, a datastore opened in a temporary directory and a root context it
// can cancel.
class ServiceSetTest : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override {
    auto opened = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    db_ = std::move(*opened);
  }

  // Waits until the server counts `expected` client connections.
  testing::AssertionResult ClientsSettleAt(int expected) {
    // Stays -1 until the monitor answers with a count, so the failure text tells "no answer yet"
    // from zero clients.
    int clients = -1;
    testing::AssertionResult settled =
        testsupport::Eventually(2s, "the server to count " + std::to_string(expected) + " clients", [&] {
          auto connz = server_->Monitor("/connz");
          // A failed request keeps the previous count, and the next try asks again.
          if (connz.ok()) clients = nlohmann::json::parse(*connz).value("num_connections", -1);
          return clients == expected;
        });
    return settled << " (it counts " << clients << ")";
  }

  // Declared before db_ because members are destroyed in reverse order: the datastore closes
  // before its directory goes.
  testsupport::TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  base::ContextPtr root_ctx_ = base::Context::WithCancel(base::Context::Background());
};

TEST_F(ServiceSetTest, EveryServiceIsSetAndEndingThemClosesLiveConnections) {
  auto built = ServiceSet::Build(platform::Env::Default(), root_ctx_, logging::Logger(), *db_,
                                 feature::Folders{dir_.path(), dir_.path()});
  ASSERT_TRUE(built.ok()) << built.error().message();
  // Refers to services that belong to the set, so it must not be used after the reset at the end.
  const feature::Services& services = (*built)->services();
  EXPECT_EQ(services.env, &platform::Env::Default());
  ASSERT_NE(services.cache, nullptr);
  ASSERT_NE(services.connection_manager, nullptr);
  ASSERT_NE(services.connection_records, nullptr);
  ASSERT_NE(services.activity_manager, nullptr);
  // The set uses the fixture's datastore rather than one of its own, so db_ has to outlive it.
  EXPECT_EQ(services.datastore, db_.get());

  connection::Connection record;
  record.name = "live";
  record.work_connection.url = server_->url();
  record.work_connection.authentication_type = std::string(connection::kAuthUsernamePassword);
  record.work_connection.username_password = connection::UsernamePassword{"app", "app-secret"};
  ASSERT_TRUE(services.connection_records->CreateConnection(record).ok());
  ASSERT_TRUE(services.connection_manager->Connect(record.id).success);
  // Connect has already reported success; this confirms it from the server's side, where the count
  // may lag behind.
  EXPECT_TRUE(ClientsSettleAt(1));

  // A disconnect clears the connection's cache.
  services.cache->Set(record.id, "streams", 7);
  EXPECT_TRUE(services.connection_manager->Disconnect(record.id).ok());
  EXPECT_FALSE(services.cache->Get(record.id, "streams").has_value());
  EXPECT_TRUE(ClientsSettleAt(0));

  // Connects again so that a live connection exists when the services end. Without it the final
  // count of 0 would already hold from the disconnect.
  ASSERT_TRUE(services.connection_manager->Connect(record.id).success);
  EXPECT_TRUE(ClientsSettleAt(1));
  // Shutdown order: the context is cancelled first, then the set is destroyed. No Disconnect is
  // called, so the count can fall from 1 to 0 only through these two steps.
  root_ctx_->Cancel();
  built->reset();
  EXPECT_TRUE(ClientsSettleAt(0));
}

}  // namespace
}  // namespace zorv::server
