/*
 * Relays TCP connections between a loopback listener and a server, with one acceptor thread and
 * two Pump threads per connection, one for each direction. They share a Shared object that records
 * the sockets; stopping shuts these down, which wakes threads blocked on them. A relayed
 * connection's sockets are closed only after the threads are joined, so no Pump can touch a
 * descriptor number that has been reused.
 */
#include "support/slow_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "support/loopback_socket.h"

namespace zorv::testsupport {

using Clock = std::chrono::steady_clock;

// What the relay threads share: the stop flag and every socket they use, so
// the destructor can shut them all down.
struct SlowLink::Shared {
  base::Mutex mu;
  base::CondVar stopped_cv;
  bool stopped GUARDED_BY(mu) = false;
  std::set<int> sockets GUARDED_BY(mu);

  // Refuses a socket once stopped: Stop has already gone through the set, so nothing would wake a
  // thread that blocks on a later one.
  bool Add(int fd) {
    base::MutexLock lock(mu);
    if (stopped) return false;
    sockets.insert(fd);
    return true;
  }
  void Stop() {
    base::MutexLock lock(mu);
    stopped = true;
    for (int fd : sockets) shutdown(fd, SHUT_RDWR);
    stopped_cv.SignalAll();
  }
  // Waits until `until`; false when the link stopped first.
  bool WaitUntil(Clock::time_point until) {
    base::MutexLock lock(mu);
    return !stopped_cv.WaitUntil(mu, until, [this]() REQUIRES(mu) { return stopped; });
  }
};

namespace {

// Copies from one socket to the other until either side ends, each chunk
// held until `delay` after it was read.
void Pump(int from, int to, std::chrono::milliseconds delay, SlowLink::Shared& shared) {
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = recv(from, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The wait also holds up the next recv, so the delay limits throughput: at 50 ms, at most 20
    // buffers of 64 KiB pass in a second. Waiting on the shared condition lets Stop cut it short.
    if (delay.count() > 0 && !shared.WaitUntil(Clock::now() + delay)) break;
    if (!SendAll(to, std::string_view(buffer, static_cast<size_t>(n)))) break;
  }
  // Shutting down both sockets makes the opposite Pump's recv return as well, so the two
  // directions end together.
  shutdown(from, SHUT_RDWR);
  shutdown(to, SHUT_RDWR);
}

}  // namespace

base::Result<std::unique_ptr<SlowLink>> SlowLink::Start(uint16_t server_port, std::chrono::milliseconds delay) {
  auto listener = LoopbackListener::Open();
  if (!listener.ok()) return listener.error();
  std::unique_ptr<SlowLink> link(new SlowLink());
  link->server_port_ = server_port;
  link->delay_ = delay;
  link->listener_ = std::move(*listener);
  link->shared_ = std::make_shared<Shared>();
  // Recorded like the relayed sockets, so that Stop also wakes the acceptor from accept4.
  link->shared_->Add(link->listener_->fd());
  link->acceptor_ = std::thread([raw = link.get()] { raw->Accept(); });
  return link;
}

std::string SlowLink::url() const { return "nats://127.0.0.1:" + std::to_string(port()); }

void SlowLink::Accept() {
  while (true) {
    const int client = accept4(listener_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    const int one = 1;
    // Nagle's algorithm could otherwise hold back small writes to the client and add to the delay.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int server = ConnectLoopback(server_port_);
    if (server < 0 || !shared_->Add(client) || !shared_->Add(server)) {
      close(client);
      if (server >= 0) close(server);
      continue;
    }
    base::MutexLock lock(mu_);
    relays_.emplace_back([client, server, shared = shared_] { Pump(client, server, {}, *shared); });
    relays_.emplace_back([client, server, delay = delay_, shared = shared_] { Pump(server, client, delay, *shared); });
  }
}

SlowLink::~SlowLink() {
  shared_->Stop();
  // The acceptor is what adds to relays_, so the list is complete only after this join.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> relays;
  {
    base::MutexLock lock(mu_);
    relays.swap(relays_);
  }
  for (std::thread& relay : relays) relay.join();
  base::MutexLock lock(shared_->mu);
  for (int fd : shared_->sockets) {
    if (fd != listener_->fd()) close(fd);
  }
}

}  // namespace zorv::testsupport
