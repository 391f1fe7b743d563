// What a failed change says about its outcome.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <string>

#include "natsutil/connection.h"

namespace zorv::natsutil {
namespace {

// The warning matters to a caller deciding whether to repeat a change: after a lost connection or
// a time-out the server may already have acted, while a refusal or a request that reached nobody
// changed nothing.
TEST(ChangeErrorTest, OnlyARequestThatWentOutWithoutAnAnswerMayHaveBeenApplied) {
  struct Case {
    std::string name;
    base::Error error;
    std::string text;
  };
  const base::Error lost = NatsError(NATS_CONNECTION_DISCONNECTED);
  const base::Error timed_out = NatsError(NATS_TIMEOUT);
  // A lost connection gets a whole new sentence, a time-out keeps its own text and gains the
  // warning at the end, and the remaining errors must come back word for word.
  const Case cases[] = {
      {"connection lost", lost,
       "the connection to the NATS server was lost before the answer came: the change may have been applied"},
      {"timed out", timed_out, timed_out.message() + ": the change may have been applied"},
      {"wrapped time-out", base::Error::Wrap("failed to delete", timed_out),
       "failed to delete: " + timed_out.message() + ": the change may have been applied"},
      // Refused before anything was sent.
      {"not connected", base::Error(kNotConnectedText, base::ErrorKind::kNotConnected), kNotConnectedText},
      {"no responders", NatsError(NATS_NO_RESPONDERS), NatsError(NATS_NO_RESPONDERS).message()},
      // The server answered.
      {"refused by the server", base::Error("stream name already in use (10058)", base::ErrorKind::kInternal, 10058),
       "stream name already in use (10058)"},
  };
  for (const Case& c : cases) {
    const base::Error changed = ChangeError(c.error);
    EXPECT_EQ(changed.message(), c.text) << c.name;
    // Only the text may change; callers can still branch on the kind and the code, such as 10058.
    EXPECT_EQ(changed.kind(), c.error.kind()) << c.name;
    EXPECT_EQ(changed.code(), c.error.code()) << c.name;
  }
  EXPECT_EQ(lost.kind(), base::ErrorKind::kConnectionLost);
  // Wrapping must not hide the time-out: the kind is still found after both Wrap and ChangeError.
  EXPECT_TRUE(ChangeError(base::Error::Wrap("failed to delete", timed_out)).Is(base::ErrorKind::kTimeout));
}

}  // namespace
}  // namespace zorv::natsutil
