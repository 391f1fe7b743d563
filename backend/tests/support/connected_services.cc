/*
 * Assembles the connection services on a temporary SQLite database, so that tests can use them
 * without a backend process. Open builds from the database upwards to the records and the manager,
 * and End takes the same chain down in reverse. Services hands out raw pointers into this object,
 * so its result must not be used after Close or End.
 */
#include "support/connected_services.h"

#include <gtest/gtest.h>

#include "connection/secrets.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::testsupport {

natsutil::ConnectOptions UserConnectOptions(const std::string& url, const std::string& user,
                                            const std::string& password) {
  natsutil::ConnectOptions options;
  options.url = url;
  options.has_user_password = true;
  options.user = user;
  options.password = password;
  return options;
}

// The credentials sit under a key that equals the value of authentication_type.
nlohmann::json UserPasswordSide(const std::string& url, const std::string& user, const std::string& password) {
  return {{"url", url},
          {"authentication_type", "username_password"},
          {"username_password", {{"username", user}, {"password", password}}}};
}

base::Status ConnectedServices::Open(bool attach) {
  auto opened = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
  if (!opened.ok()) return opened.error();
  db_ = std::move(opened.value());
  in_flight_ = std::make_unique<datastore::InFlightWork>(*db_, logging::Logger());
  connection::SecretBox::Key key{};
  auto storage = connection::NewDatastoreConnectionStorage(
      *db_,
      std::make_shared<const connection::SecretBox>(connection::SecretBox::WithKey(key, platform::Env::Default())));
  if (!storage.ok()) return storage.error();
  records_ = std::make_shared<connection::ConnectionRecords>(
      platform::Env::Default(), std::shared_ptr<connection::ConnectionStorage>(std::move(storage.value())),
      std::make_shared<const connection::ContextReader>(platform::Env::Default(), connection::ContextReader::Options{}),
      logging::Logger());
  connection::ConnectionManagerOptions options;
  options.env = &platform::Env::Default();
  options.source = records_;
  manager_ = connection::NewConnectionManager(options);
  // Manager and records refer to each other: the manager has the records as its source, and the
  // records learn of the manager here. With attach false this second link is left out.
  if (attach) records_->SetManager(manager_.get());
  return base::Ok();
}

void ConnectedServices::Close() {
  root_ctx_->Cancel();
  // The records hold a plain pointer, so it is cleared before the manager is destroyed. They may
  // be null here when Open failed early or was never called.
  if (records_) records_->SetManager(nullptr);
  manager_.reset();
}

void ConnectedServices::End() {
  Close();
  records_.reset();
  in_flight_.reset();
  // The database goes last because the in-flight registry and the records' storage were built on a
  // reference to it.
  db_.reset();
  // A cancelled context stays cancelled, so a new one is needed before Open can be used again.
  root_ctx_ = base::Context::WithCancel(base::Context::Background());
}

std::string ConnectedServices::AddConnection(const std::string& url, const std::string& user,
                                             const std::string& password, const std::string& name,
                                             const connection::StreamSettings& settings) {
  connection::Connection record;
  record.name = name.empty() ? user : name;
  record.work_connection.url = url;
  record.work_connection.authentication_type = std::string(connection::kAuthUsernamePassword);
  record.work_connection.username_password = connection::UsernamePassword{user, password};
  record.stream_settings = settings;
  base::Status created = records_->CreateConnection(record);
  EXPECT_TRUE(created.ok()) << created.error().message();
  // The id is never set here; it is what CreateConnection left in the record. An empty string
  // means failure, which the test has already recorded.
  return created.ok() ? record.id : "";
}

feature::Services ConnectedServices::Services() const {
  feature::Services services;
  services.env = &platform::Env::Default();
  services.root_ctx = root_ctx_;
  services.connection_manager = manager_.get();
  services.connection_records = records_.get();
  services.datastore = db_.get();
  services.in_flight = in_flight_.get();
  return services;
}

}  // namespace zorv::testsupport
