#include <gtest/gtest.h>

#include <memory>

#include "connection/manager_impl.h"

namespace zorv::connection {
namespace {

// The manager keeps filling a status queue until the queue is closed; a
// reader that lets go has to close it.
TEST(StatusSubscriptionTest, ReaderLettingGoClosesTheQueue) {
  auto queue = std::make_shared<Subscription>();
  auto reader = std::make_shared<SubscriptionReader>(queue);
  auto entry = std::make_shared<ConnectionStatusDetails>();
  queue->Push(entry);
  EXPECT_EQ(reader->Next(base::Context::Background()), entry);
  EXPECT_FALSE(queue->closed());

  reader.reset();
  EXPECT_TRUE(queue->closed());
  queue->Push(entry);
  EXPECT_EQ(queue->Next(base::Context::Background()), nullptr);
}

}  // namespace
}  // namespace zorv::connection
