/*
 * Keeps the server in a raw static pointer, shared by all derived fixtures, which teardown deletes
 * and sets back to null.
 */
#include "support/nats_server_suite.h"

#include <utility>

namespace zorv::testsupport {

NatsServer* NatsServerSuite::server_ = nullptr;

void NatsServerSuite::SetUpTestSuite() {
  auto started = NatsServer::Start();
  ASSERT_TRUE(started.ok()) << started.error().message();
  server_ = std::move(started.value()).release();
}

void NatsServerSuite::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

}  // namespace zorv::testsupport
