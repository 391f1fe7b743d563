/*
 * Publishes a marker and counts the messages taken off the subscription until it comes back.
 */
#include "support/sent_before_marker.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zorv::testsupport {
namespace {

constexpr std::string_view kMarker = "end of what was sent before";
// Bounds the wait of a test that fails; no test relies on it passing.
constexpr int64_t kPatienceMillis = 20000;

}  // namespace

int TakeMessagesSentBefore(natsSubscription* sub, natsConnection* publisher, const std::string& subject) {
  if (natsConnection_Publish(publisher, subject.c_str(), kMarker.data(), static_cast<int>(kMarker.size())) !=
      NATS_OK) {
    ADD_FAILURE() << "the marker could not be sent";
    return -1;
  }
  for (int sent = 0;; ++sent) {
    natsMsg* msg = nullptr;
    // The limit starts anew for each message, so it bounds the gap between messages and not the
    // whole call.
    if (natsSubscription_NextMsg(&msg, sub, kPatienceMillis) != NATS_OK) {
      ADD_FAILURE() << "the marker did not arrive";
      return -1;
    }
    // The payload alone identifies the marker: a test message with the same text would end the
    // count early.
    const bool marker = std::string_view(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)) == kMarker;
    natsMsg_Destroy(msg);
    if (marker) return sent;
  }
}

}  // namespace zorv::testsupport
