// The one wait for "eventually" in tests: asks again and again whether real
// state has become what the test expects, until it has or a bound has
// passed. The bound only keeps a broken program from hanging the test; on
// time-out the result names what was awaited:
//
//   ASSERT_TRUE(Eventually(10s, "the stream has no consumer", [&] { return Consumers().empty(); }))
//       << "last seen: " << testing::PrintToString(Consumers());
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

namespace zorv::testsupport {

// A bound for waits that have no tighter one of their own.
inline constexpr std::chrono::milliseconds kEventuallyBound = std::chrono::seconds(60);

// Success once condition() holds; a failure "timed out after <timeout>
// waiting for <what>" when it still does not after timeout. Between two
// questions it pauses for `pause`: short where the awaited state is fleeting.
::testing::AssertionResult Eventually(std::chrono::milliseconds timeout, std::string_view what,
                                      const std::function<bool()>& condition,
                                      std::chrono::milliseconds pause = std::chrono::milliseconds(5));

}  // namespace zorv::testsupport
