// The one wait for "eventually" in tests: asks again and again whether real
// state has become what the test expects, for at most a bound that only
// keeps a broken program from hanging the test.
#pragma once

#include <chrono>
#include <functional>

namespace zorv::testsupport {

inline constexpr std::chrono::milliseconds kEventuallyBound = std::chrono::seconds(60);

// True once condition() holds; false when it still does not after timeout.
// Between two questions it pauses for `pause`.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kEventuallyBound,
                std::chrono::milliseconds pause = std::chrono::milliseconds(5));

}  // namespace zorv::testsupport
