// The objects a feature under test needs to reach a real server: a database
// in a temporary folder, the connection records stored in it and a
// connection manager over them. Tests add stored connections and hand
// Services() to the feature they start. Tests that go through the backend's
// API post the same kind of connection with UserPasswordSide.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "connection/manager.h"
#include "connection/records.h"
#include "datastore/datastore.h"
#include "datastore/in_flight.h"
#include "feature/services.h"
#include "natsutil/connection.h"
#include "support/temp_dir.h"

namespace zorv::testsupport {

// Options for a direct client connection to `url` with a username and password.
natsutil::ConnectOptions UserConnectOptions(const std::string& url, const std::string& user,
                                            const std::string& password);

// A work or sys side, as the connection routes take it, that reaches `url`
// with a username and password.
nlohmann::json UserPasswordSide(const std::string& url, const std::string& user = "app",
                                const std::string& password = "app-secret");

class ConnectedServices {
 public:
  ConnectedServices() = default;
  ConnectedServices(const ConnectedServices&) = delete;
  ConnectedServices& operator=(const ConnectedServices&) = delete;
  ~ConnectedServices() { Close(); }

  // Opens the database and starts the manager; `attach` lets the records
  // tell the manager about changes.
  base::Status Open(bool attach = true);
  // Detaches and ends the manager. Safe to call more than once.
  void Close();
  // Ends everything, the database too, as the end of the process would:
  // another process may open the database now. Open starts again over the
  // same folder.
  void End();

  // Stores a username/password connection to `url` and answers its ID
  // (empty, failing the test, when it cannot be stored).
  std::string AddConnection(const std::string& url, const std::string& user, const std::string& password,
                            const std::string& name = "", const connection::StreamSettings& settings = {});

  // The manager, the records, the database and its records of work in
  // flight, ready to add to, and a root context that Close ends.
  feature::Services Services() const;

  const TempDir& dir() const { return dir_; }
  datastore::SqliteDatastore& db() { return *db_; }
  datastore::InFlightWork& in_flight() { return *in_flight_; }
  const std::shared_ptr<connection::ConnectionRecords>& records() { return records_; }
  const std::shared_ptr<connection::ConnectionManagerControl>& manager() { return manager_; }

 private:
  TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  std::unique_ptr<datastore::InFlightWork> in_flight_;
  std::shared_ptr<connection::ConnectionRecords> records_;
  std::shared_ptr<connection::ConnectionManagerControl> manager_;
  base::ContextPtr root_ctx_ = base::Context::WithCancel(base::Context::Background());
};

}  // namespace zorv::testsupport
