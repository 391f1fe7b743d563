/*
 * Relays one client connection to a server on a single background thread and can keep chosen
 * publications back until an answer from the server has passed. Run connects both sides and polls
 * them; Pump collects the bytes in one buffer per direction, from which ClientOps and ServerOps
 * cut whole operations. ClientOps notes which answer to wait for, and ServerOps calls Release when
 * it sees it. The mutex guards the state of the hold, which the test's thread sets and reads.
 */
#include "support/holding_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/loopback_socket.h"
#include "support/nats_operations.h"

namespace zorv::testsupport {
base::Result<std::unique_ptr<HoldingProxy>> HoldingProxy::Start(uint16_t server_port, std::string prefix) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // The port is left 0 for the system to pick and read back by getsockname. The socket listens
  // before Start returns, so a client may connect before Run gets to accept.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return base::Error(std::string("listen: ") + std::strerror(errno));
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    ::close(fd);
    return base::Error(std::string("pipe: ") + std::strerror(errno));
  }
  return std::unique_ptr<HoldingProxy>(new HoldingProxy(fd, ntohs(addr.sin_port), server_port, std::move(prefix), stop));
}

HoldingProxy::HoldingProxy(int listen_fd, uint16_t port, uint16_t server_port, std::string prefix, int stop_fd[2])
    : listen_fd_(listen_fd), port_(port), server_port_(server_port), prefix_(std::move(prefix)),
      stop_fd_{stop_fd[0], stop_fd[1]}, thread_([this] { Run(); }) {}

HoldingProxy::~HoldingProxy() {
  (void)!::write(stop_fd_[1], "x", 1);
  thread_.join();
  for (int fd : {listen_fd_, client_fd_, server_fd_, stop_fd_[0], stop_fd_[1]}) {
    // Run may end before it has a client or a server socket; those are still -1.
    if (fd >= 0) ::close(fd);
  }
}

void HoldingProxy::Hold() {
  base::MutexLock lock(mu_);
  armed_ = true;
}

void HoldingProxy::HoldPastPings() {
  base::MutexLock lock(mu_);
  armed_ = true;
  // Nothing sets this back to true, so a later Hold does not let PINGs release again.
  pong_releases_ = false;
}

size_t HoldingProxy::held() const {
  base::MutexLock lock(mu_);
  return held_;
}

size_t HoldingProxy::forwarded() const {
  base::MutexLock lock(mu_);
  return forwarded_;
}

bool HoldingProxy::WaitReleased(std::chrono::milliseconds timeout) {
  base::MutexLock lock(mu_);
  return released_cv_.WaitFor(mu_, timeout, [&]() REQUIRES(mu_) { return released_; });
}

void HoldingProxy::Run() {
  pollfd accept_wait[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_[0], POLLIN, 0}};
  if (::poll(accept_wait, 2, -1) <= 0 || (accept_wait[1].revents & POLLIN)) return;
  client_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client_fd_ < 0) return;
  server_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(server_port_);
  if (server_fd_ < 0 || ::connect(server_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return;
  const int one = 1;
  // Small operations would otherwise wait in the kernel to be joined with later ones, which would
  // blur the order and timing a test sets up.
  for (int fd : {client_fd_, server_fd_}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::string from_client, from_server;
  while (true) {
    pollfd fds[3] = {{client_fd_, POLLIN, 0}, {server_fd_, POLLIN, 0}, {stop_fd_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents != 0) return;
    if (fds[0].revents != 0 && !Pump(client_fd_, from_client, true)) return;
    if (fds[1].revents != 0 && !Pump(server_fd_, from_server, false)) return;
  }
}

bool HoldingProxy::Pump(int from, std::string& buffer, bool from_client) {
  char chunk[65536];
  ssize_t n = ::recv(from, chunk, sizeof(chunk), 0);
  if (n < 0 && errno == EINTR) return true;
  // End of stream or an error on either side returns false, which ends Run and so the relay in
  // both directions.
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  if (from_client) return ClientOps(buffer);
  // The server's bytes go to the client as they come; they are parsed only
  // to see the answers that release held publications.
  if (!SendAll(client_fd_, std::string(chunk, static_cast<size_t>(n)))) return false;
  return ServerOps(buffer);
}

bool HoldingProxy::ClientOps(std::string& buffer) {
  std::vector<std::string> words;
  // A length of 0 ends the loop and leaves an unfinished operation in the buffer until more bytes
  // arrive.
  while (size_t length = OperationLength(buffer, words)) {
    std::string op = buffer.substr(0, length);
    buffer.erase(0, length);
    const std::string verb = words.empty() ? "" : words[0];
    const bool publication = verb == "PUB" || verb == "HPUB";
    // rfind from position 0 is a starts-with test, so an empty prefix matches every subject.
    const bool ours = publication && words.size() >= 2 && words[1].rfind(prefix_, 0) == 0;
    base::MutexLock lock(mu_);
    // Once released_ is set nothing is held again, even if Hold is called later.
    if (ours && armed_ && !released_) {
      held_bytes_ += op;
      ++held_;
      continue;
    }
    if (ours) ++forwarded_;
    // PINGs are counted from the start of the connection, held or not, so that their numbers match
    // the count of PONGs in ServerOps.
    if (verb == "PING") ++pings_;
    // Only the first operation that qualifies after something is held becomes the trigger. If two
    // PINGs went before, the next is number 3 and the third PONG releases.
    if (held_ > 0 && !released_ && !awaited_pong_ && !awaited_reply_) {
      // This overtakes what is held; the held publications follow its answer.
      if (verb == "PING" && pong_releases_) awaited_pong_ = pings_;
      // PUB <subject> <reply> <size>, HPUB <subject> <reply> <headers> <size>
      const size_t with_reply = verb == "PUB" ? 4 : 5;
      // The word count tells whether there is a reply subject: "PUB a b 5" has 4 words and one,
      // "PUB a 5" has 3 and none.
      if (publication && words.size() == with_reply) awaited_reply_ = words[2];
    }
    // The send may block, and held() or Hold() on another thread must not wait for it.
    lock.Unlock();
    if (!ToServer(op)) return false;
  }
  return true;
}

bool HoldingProxy::ServerOps(std::string& buffer) {
  std::vector<std::string> words;
  while (size_t length = OperationLength(buffer, words)) {
    buffer.erase(0, length);
    if (words.empty()) continue;
    bool release = false;
    {
      base::MutexLock lock(mu_);
      if (words[0] == "PONG") {
        ++pongs_;
        release = awaited_pong_ && pongs_ >= *awaited_pong_;
      } else if ((words[0] == "MSG" || words[0] == "HMSG") && awaited_reply_) {
        // The second word of a MSG or HMSG is its subject, which for an answer is the reply
        // subject of the request.
        release = words[1] == *awaited_reply_;
      }
    }
    // Pump has already sent the client the chunk with this answer, so the held bytes leave after
    // it.
    if (release && !Release()) return false;
  }
  return true;
}

bool HoldingProxy::Release() {
  std::string bytes;
  {
    base::MutexLock lock(mu_);
    // Held operations were appended in the order they came and go out as one piece. Only this
    // thread writes to the server, so nothing gets in between.
    bytes = std::move(held_bytes_);
    forwarded_ += held_;
    released_ = true;
    awaited_pong_.reset();
    awaited_reply_.reset();
  }
  released_cv_.SignalAll();
  return ToServer(bytes);
}

bool HoldingProxy::ToServer(const std::string& bytes) { return SendAll(server_fd_, bytes); }

}  // namespace zorv::testsupport
