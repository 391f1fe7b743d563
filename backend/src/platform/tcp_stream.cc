/*
 * Makes TCP connections and reads from them under a deadline. Connect resolves the host and tries
 * its addresses in turn, and the first socket that connects goes to a TcpStream, which closes it
 * when destroyed. The sockets do not block, so waiting happens in poll, through WaitFd. The
 * deadline is a fixed point in time, so all addresses tried share it.
 */
#include "platform/tcp_stream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorv::platform {
namespace {

// True means poll reported something, which may be an error or a hang-up: the caller learns the
// outcome from its next call.
bool WaitFd(int fd, short events, TcpStream::Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                    std::chrono::steady_clock::now());
  // The cast drops fractions, so 0.9 ms left counts as 0 and ends the wait. A negative count must
  // not reach poll, which would then wait without end.
  if (left.count() <= 0) return false;
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, static_cast<int>(left.count())) == 1;
}

// A connected non-blocking socket for the address, or -1 with the reason.
int ConnectTo(const addrinfo& address, TcpStream::Deadline deadline, std::string& reason) {
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  int err = errno;
  // A non-blocking connect usually goes on in the background. The socket turns writable when it
  // ends, in success or failure, and SO_ERROR tells which.
  if (err == EINPROGRESS) {
    if (WaitFd(fd, POLLOUT, deadline)) {
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) return fd;
      reason = std::strerror(err);
    } else {
      reason = "timed out";
    }
  } else {
    reason = std::strerror(err);
  }
  ::close(fd);
  return -1;
}

}  // namespace

base::Result<std::unique_ptr<TcpStream>> TcpStream::Connect(const std::string& host,
                                                            const std::string& port,
                                                            Deadline deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return base::Error(std::string("cannot resolve ") + host + ": " + ::gai_strerror(rc));
  }
  // Frees the whole address list on every return.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  // A later address overwrites the reason, so the final error shows the last one recorded.
  std::string reason;
  for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
    int fd = ConnectTo(*address, deadline, reason);
    if (fd >= 0) return std::unique_ptr<TcpStream>(new TcpStream(fd));
  }
  return base::Error("cannot connect to " + host + ":" + port + (reason.empty() ? "" : ": " + reason));
}

TcpStream::~TcpStream() { ::close(fd_); }

base::Result<std::string> TcpStream::ReadSome(Deadline deadline) {
  if (!WaitFd(fd_, POLLIN, deadline)) return base::Error("read timed out", base::ErrorKind::kTimeout);
  char buffer[4096];
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  // Zero bytes mean the peer ended its side in order.
  if (n == 0) return base::Error("connection closed by the peer", base::ErrorKind::kClosed);
  if (n < 0)
    return base::Error(std::string("read failed: ") + std::strerror(errno), base::ErrorKind::kClosed);
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace zorv::platform
