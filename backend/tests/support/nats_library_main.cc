// Compiled into every test program: nats.c's library starts once, before
// the first test, as the backend starts it at its own start
// (natsutil/library.h). Without it no test can use nats.c.
#include <gtest/gtest.h>

#include "natsutil/library.h"

namespace {

class NatsLibrary : public testing::Environment {
 public:
  void SetUp() override {
    const zorv::base::Status started = zorv::natsutil::OpenLibrary();
    ASSERT_TRUE(started.ok()) << started.error().message();
  }
};

testing::Environment* const kNatsLibrary = testing::AddGlobalTestEnvironment(new NatsLibrary);

}  // namespace
