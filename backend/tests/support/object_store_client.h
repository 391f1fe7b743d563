// The backend's object-store client on a connection of the test's own,
// without the backend: what a test writes and reads stores with.
#pragma once

#include <memory>

#include "base/error.h"
#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "objectstore/client.h"

namespace zorv::testsupport {

struct DirectObjectStoreClient {
  natsutil::ConnectionPtr conn;
  // Beside the client, for the test's own JetStream requests.
  std::unique_ptr<connection::JetStreamManager> jsm;
  std::unique_ptr<objectstore::ObjectStoreClient> client;
};

base::Result<DirectObjectStoreClient> ConnectObjectStoreClient(const natsutil::ConnectOptions& options);

}  // namespace zorv::testsupport
