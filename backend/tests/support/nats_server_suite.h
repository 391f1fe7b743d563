// A test suite whose tests share one nats-server with the default accounts,
// started before the suite's first test and stopped after its last.
#pragma once

#include <gtest/gtest.h>

#include "support/nats_server.h"

namespace zorv::testsupport {

class NatsServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static NatsServer* server_;
};

}  // namespace zorv::testsupport
