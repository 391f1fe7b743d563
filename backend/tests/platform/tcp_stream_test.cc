/*
 * Drives TcpStream against a loopback peer that the test works by hand in the same thread. The
 * first test connects, accepts, then reads while the peer is silent, after it has sent and after
 * it has closed, so its steps depend on their order. A single thread suffices because the kernel
 * completes a connection to a listening socket before accept is called. The second test connects
 * to a bound port where nobody listens.
 */
#include "platform/tcp_stream.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zorv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback socket on a port the system picks, serving one peer by hand.
// Without listening it refuses every connection.
class Listener {
 public:
  explicit Listener(bool listening = true) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) EXPECT_EQ(listen(fd_, 1), 0);
    // The address was bound with port 0, so the real port is known only after getsockname writes
    // it back, in network byte order.
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = std::to_string(ntohs(address.sin_port));
  }
  ~Listener() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  const std::string& port() const { return port_; }
  void Accept() { peer_ = accept(fd_, nullptr, nullptr); }
  void Send(const std::string& text) { ASSERT_EQ(write(peer_, text.data(), text.size()), ssize_t(text.size())); }
  // Setting peer_ to -1 keeps the destructor from closing the same descriptor number twice.
  void ClosePeer() {
    close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  std::string port_;
};

TEST(TcpStreamTest, ReadsWhatArrivesAndTellsTimeoutFromClose) {
  Listener listener;
  auto stream = TcpStream::Connect("127.0.0.1", listener.port(), Clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  listener.Accept();

  // Nothing has been sent yet, so the 20 ms deadline has to run out. The reads below reuse the
  // stream: a timeout must not end it.
  auto nothing = (*stream)->ReadSome(Clock::now() + std::chrono::milliseconds(20));
  ASSERT_FALSE(nothing.ok());
  EXPECT_TRUE(nothing.error().Is(base::ErrorKind::kTimeout)) << nothing.error().message();

  listener.Send("INFO {}\r\n");
  auto greeting = (*stream)->ReadSome(Clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(greeting.ok()) << greeting.error().message();
  EXPECT_EQ(*greeting, "INFO {}\r\n");

  listener.ClosePeer();
  auto closed = (*stream)->ReadSome(Clock::now() + std::chrono::seconds(5));
  ASSERT_FALSE(closed.ok());
  EXPECT_TRUE(closed.error().Is(base::ErrorKind::kClosed)) << closed.error().message();
}

TEST(TcpStreamTest, ConnectFailsWithTheReason) {
  Listener refusing(/*listening=*/false);
  auto refused = TcpStream::Connect("127.0.0.1", refusing.port(), Clock::now() + std::chrono::seconds(5));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "cannot connect to 127.0.0.1:" + refusing.port() + ": Connection refused");
}

}  // namespace
}  // namespace zorv::platform
