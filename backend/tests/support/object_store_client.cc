/*
 * Builds the client from the connection up and returns the first error of the connection or the
 * JetStream context.
 */
#include "support/object_store_client.h"

#include "natsutil/jetstream_context.h"
#include "platform/env.h"

namespace zorv::testsupport {

base::Result<DirectObjectStoreClient> ConnectObjectStoreClient(const natsutil::ConnectOptions& options) {
  auto conn = natsutil::Connection::Connect(options);
  if (!conn.ok()) return conn.error();
  auto js = natsutil::JetStreamContext::New(*conn);
  if (!js.ok()) return js.error();
  DirectObjectStoreClient direct;
  direct.conn = *conn;
  // On the heap, so that moving the struct leaves the manager passed to the client below at the
  // same address.
  direct.jsm = std::make_unique<connection::JetStreamManager>(direct.conn, connection::JetStreamManagerOptions{});
  direct.client = std::make_unique<objectstore::ObjectStoreClient>(platform::Env::Default(), *direct.jsm, *js);
  return direct;
}

}  // namespace zorv::testsupport
