/*
 * Checks that ZORV_API_TOKEN, set before Server::New runs, is gone from the process environment
 * once the server has been built from a command line.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "server/server.h"

namespace zorv::server {
namespace {

TEST(ServerNewTest, TakesTheApiTokenOutOfTheEnvironmentSoChildrenCannotInheritIt) {
  setenv("ZORV_API_TOKEN", "0123456789abcdef", 1);
  char program[] = "zorv-backend";
  char port[] = "--port=9999";
  char* argv[] = {program, port, nullptr};
  std::unique_ptr<Server> server = Server::New(2, argv);
  ASSERT_TRUE(server);
  EXPECT_EQ(getenv("ZORV_API_TOKEN"), nullptr);
}

}  // namespace
}  // namespace zorv::server
