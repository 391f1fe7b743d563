/*
 * Polls a condition on the calling thread until it holds or the time is up, and turns the outcome
 * into a gtest assertion result.
 */
#include "support/eventually.h"

#include <string>
#include <thread>

namespace zorv::testsupport {

::testing::AssertionResult Eventually(std::chrono::milliseconds timeout, std::string_view what,
                                      const std::function<bool()>& condition, std::chrono::milliseconds pause) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // The clock is looked at only after a failed ask, so even a zero timeout asks once.
    if (std::chrono::steady_clock::now() >= give_up) {
      return ::testing::AssertionFailure() << "timed out after " << timeout.count() << " ms waiting for "
                                           << what;
    }
    std::this_thread::sleep_for(pause);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zorv::testsupport
