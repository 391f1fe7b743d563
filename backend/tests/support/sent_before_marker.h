// Counting what one connection sent on a subject, from a plain subscriber
// beside the server, without waiting on time.
#pragma once

#include <nats/nats.h>

#include <string>

namespace zorv::testsupport {

// The messages on `sub` (subscribed to `subject`) that `publisher` sent on
// that subject before this call, taken off the subscription. A marker that
// `publisher` sends after them arrives after every one of them: the server
// keeps one publisher's messages in order. A flush of the subscriber would
// not do, as the server may still be handing a message to its other
// subscribers (JetStream's API among them) when it answers the ping.
// -1, and a test failure, when the marker does not come.
int TakeMessagesSentBefore(natsSubscription* sub, natsConnection* publisher, const std::string& subject);

}  // namespace zorv::testsupport
