// A server that stops reading: a publish that cannot hand over its data
// fails within the write deadline with its reason, and the client resets
// the connection and reconnects; and how the client library's texts for a
// failed system call read.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "natsutil/connection.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/nats_server.h"

namespace zorv::natsutil {
namespace {

using namespace std::chrono_literals;

// The connection's events as they came.
class EventLog {
 public:
  void Add(ConnectionEvent event) {
    base::MutexLock lock(mu_);
    events_.push_back(event);
  }
  bool Has(ConnectionEvent event) {
    base::MutexLock lock(mu_);
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }

 private:
  base::Mutex mu_;
  std::vector<ConnectionEvent> events_ GUARDED_BY(mu_);
};

// The server is stopped (SIGSTOP) while the test publishes: its socket stays
// open and takes nothing more. Publishing goes on until a publish fails,
// which a write without a deadline never does while the server is stopped.
TEST(StalledServerTest, APublishTheServerDoesNotTakeFailsAndTheClientReconnects) {
  auto nats = testsupport::NatsServer::Start();
  ASSERT_TRUE(nats.ok()) << nats.error().message();
  // Shared with the handler: nats.c delivers the closed event on its own
  // thread after the connection is let go, when the test may have ended.
  auto events = std::make_shared<EventLog>();
  auto conn = Connection::Connect(testsupport::UserConnectOptions((*nats)->url(), "app", "app-secret"));
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  (*conn)->SetEventHandler([events](ConnectionEvent event, const base::Status&) { events->Add(event); });

  std::atomic<bool> stop{false};
  std::future<base::Status> published;
  // However the test ends, the server goes on and the publishing stops.
  struct Resume {
    testsupport::NatsServer& nats;
    std::atomic<bool>& stop;
    ~Resume() {
      stop = true;
      nats.Thaw();
    }
  } resume{**nats, stop};
  ASSERT_TRUE((*nats)->Freeze());
  published = std::async(std::launch::async, [&]() -> base::Status {
    const std::string data(128 * 1024, 'p');
    while (!stop) {
      if (natsStatus s = natsConnection_Publish((*conn)->raw(), "stalled", data.data(), static_cast<int>(data.size()));
          s != NATS_OK) {
        return PublishError(s);
      }
    }
    return base::Ok();
  });
  // The bound only keeps a publish that never fails from hanging the test;
  // the server resumes (and the publish with it) before the test ends.
  ASSERT_EQ(published.wait_for(60s), std::future_status::ready) << "a publish blocked while the server was stopped";
  const base::Status failed = published.get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), kWriteStalledText);
  EXPECT_TRUE(failed.error().Is(base::ErrorKind::kNotConnected));
  EXPECT_TRUE(testsupport::Eventually(testsupport::kEventuallyBound, "the client to report the disconnect",
                                      [&] { return events->Has(ConnectionEvent::kDisconnected); }));
  EXPECT_NE((*conn)->Status(), kClientConnected);

  (*nats)->Thaw();
  EXPECT_TRUE(testsupport::Eventually(testsupport::kEventuallyBound, "the client to reconnect",
                                      [&] { return events->Has(ConnectionEvent::kReconnected); }));
  EXPECT_EQ(natsConnection_PublishString((*conn)->raw(), "stalled", "again"), NATS_OK);
  EXPECT_EQ(natsConnection_FlushTimeout((*conn)->raw(), 10000), NATS_OK);
}

TEST(SystemCallErrorTextTest, AFailedSystemCallReadsInTheSystemsWords) {
  struct Case {
    std::string library_text;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"send error: 104", "cannot send to the NATS server: Connection reset by peer"},
      {"send error: 32", "cannot send to the NATS server: Broken pipe"},
      {"recv error: 110", "cannot read from the NATS server: Connection timed out"},
      {"pthread_create error: 11", "cannot start a thread: Resource temporarily unavailable"},
      {"pthread_create error: 0", "cannot start a thread"},
      {"setsockopt SO_LINGER error: 9", "setsockopt SO_LINGER failed: Bad file descriptor"},
      {"socket error: 24", "socket failed: Too many open files"},
      // Not an error number: as it is.
      {"getaddrinfo error: Name or service not known", std::nullopt},
      {"SSL_read error: unexpected eof while reading", std::nullopt},
      {"send error: 104 and more", std::nullopt},
      {"(conn.c:88): send error: 104", std::nullopt},
      {"Timeout", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemCallErrorText(c.library_text), c.text) << c.library_text;
}

}  // namespace
}  // namespace zorv::natsutil
