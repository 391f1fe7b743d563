/*
 * Checks the length limit of a close reason: 123 characters pass through unchanged, while 124 give
 * an empty string.
 */
#include "stream/request_socket.h"

#include <string>

#include <gtest/gtest.h>

namespace zorv::stream {
namespace {

TEST(CloseReasonTest, LongerThanTheFrameAllowsGoesOutEmpty) {
  EXPECT_EQ(CloseReason(std::string(123, 'x')), std::string(123, 'x'));
  EXPECT_EQ(CloseReason(std::string(124, 'x')), "");
  EXPECT_EQ(CloseReason("done"), "done");
}

}  // namespace
}  // namespace zorv::stream
