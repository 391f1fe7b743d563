/*
 * Relays clients to a server and slips the bytes given to Inject into their streams, only where
 * one operation has ended and the next has not begun. Accept runs on its own thread and starts two
 * more per connection, one for each direction, which share a Relay. Inject adds to the pending
 * bytes of the current relays and wakes their ClientToServer threads, which do the sending. The
 * destructor shuts the sockets down first and then joins the threads.
 */
#include "support/injecting_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/loopback_socket.h"
#include "support/nats_operations.h"

namespace zorv::testsupport {

// One relayed connection: its two sockets and what waits to be slipped in.
struct InjectingLink::Relay {
  int client = -1;
  int server = -1;
  int wake[2] = {-1, -1};  // written to when an injection waits
  base::Mutex mu;
  std::string pending GUARDED_BY(mu);

  // Runs when the last shared_ptr goes, so no relay thread can still be using a descriptor closed
  // here. It also cleans up a relay that Accept gave up half built.
  ~Relay() {
    for (int fd : {client, server, wake[0], wake[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  // Shutting down instead of closing wakes threads blocked on the sockets while the descriptors
  // stay valid. Each direction calls this when it ends, which ends the other one too.
  void Shutdown() {
    shutdown(client, SHUT_RDWR);
    shutdown(server, SHUT_RDWR);
    (void)!write(wake[1], "x", 1);
  }
  std::string TakePending() {
    base::MutexLock lock(mu);
    return std::exchange(pending, std::string());
  }
};

namespace {

void ServerToClient(InjectingLink::Relay& relay) {
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = recv(relay.server, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !SendAll(relay.client, std::string_view(buffer, static_cast<size_t>(n)))) break;
  }
  relay.Shutdown();
}

// Forwards the client's operations whole, and an injection only between
// two of them.
void ClientToServer(InjectingLink::Relay& relay) {
  std::string buffer;
  std::vector<std::string> words;
  while (true) {
    pollfd fds[2] = {{relay.client, POLLIN, 0}, {relay.wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Several injections may have left several bytes in the pipe; they only wake the poll, and one
    // TakePending fetches everything that waits.
    if (fds[1].revents != 0) {
      char drain[64];
      (void)!read(relay.wake[0], drain, sizeof drain);
    }
    if (fds[0].revents != 0) {
      char chunk[64 * 1024];
      const ssize_t n = recv(relay.client, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      // If the buffer holds a whole operation of 10 bytes and 4 bytes of the next, `complete`
      // becomes 10; those are sent and the 4 stay.
      size_t complete = 0;
      while (size_t length = OperationLength(buffer.substr(complete), words)) complete += length;
      if (complete > 0 && !SendAll(relay.server, buffer.substr(0, complete))) break;
      buffer.erase(0, complete);
    }
    // Looked at on every round, not just after a wake: an injection that came in the middle of an
    // operation has already had its wake byte read and goes out once the rest of that operation is
    // sent.
    if (buffer.empty()) {
      const std::string injected = relay.TakePending();
      if (!injected.empty() && !SendAll(relay.server, injected)) break;
    }
  }
  relay.Shutdown();
}

}  // namespace

base::Result<std::unique_ptr<InjectingLink>> InjectingLink::Start(uint16_t server_port) {
  auto listener = LoopbackListener::Open();
  if (!listener.ok()) return listener.error();
  std::unique_ptr<InjectingLink> link(new InjectingLink());
  link->server_port_ = server_port;
  link->listener_ = std::move(*listener);
  // Started last because Accept reads listener_ and server_port_ without a lock.
  link->acceptor_ = std::thread([raw = link.get()] { raw->Accept(); });
  return link;
}

std::string InjectingLink::url() const { return "nats://127.0.0.1:" + std::to_string(listener_->port()); }

void InjectingLink::Inject(const std::string& bytes) {
  base::MutexLock lock(mu_);
  // Reaches only connections already in relays_; a client that connects later does not get these
  // bytes.
  for (const auto& relay : relays_) {
    {
      base::MutexLock pending_lock(relay->mu);
      relay->pending += bytes;
    }
    (void)!write(relay->wake[1], "x", 1);
  }
}

void InjectingLink::Accept() {
  while (true) {
    const int client = accept4(listener_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // A client that gave up before it was accepted does not end the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    auto relay = std::make_shared<Relay>();
    relay->client = client;
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    relay->server = ConnectLoopback(server_port_);
    // Dropping the relay closes the client's socket, and the next client is still accepted.
    if (relay->server < 0 || pipe2(relay->wake, O_CLOEXEC) != 0) continue;
    base::MutexLock lock(mu_);
    // Once the destructor has gone through relays_, a relay added now would not be shut down and
    // joining its threads could hang.
    if (stopped_) return;
    relays_.push_back(relay);
    threads_.emplace_back([relay] { ServerToClient(*relay); });
    threads_.emplace_back([relay] { ClientToServer(*relay); });
  }
}

InjectingLink::~InjectingLink() {
  {
    base::MutexLock lock(mu_);
    stopped_ = true;
    // Makes the blocked accept4 fail, which ends Accept.
    shutdown(listener_->fd(), SHUT_RDWR);
    for (const auto& relay : relays_) relay->Shutdown();
  }
  // The acceptor goes first because it may still be adding threads; after this join threads_ no
  // longer grows.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    base::MutexLock lock(mu_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace zorv::testsupport
