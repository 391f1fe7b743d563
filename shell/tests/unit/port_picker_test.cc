/*
 * Tests the choice of a port for the backend, first with real sockets and then with scripted
 * probes. PickFreePort gets its view of the system through a PortProbes value, so the fakes can
 * force each fallback and count the calls. The real tests show that the probes agree with what the
 * kernel allows.
 */
#include "backend/port_picker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net_ports.h"

namespace zorv::backend {
namespace {

// Tries the port on all interfaces, since the zeroed address means INADDR_ANY. The socket is
// closed again, so a check leaves the port free for the next one.
bool CanBind(int type, uint16_t port) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

TEST(PortPickerTest, RealProbesGiveAPortFreeForTcpAndUdp) {
  auto port = PickFreePort(shell_platform::RealPortProbes());
  ASSERT_TRUE(port.has_value());
  EXPECT_TRUE(CanBind(SOCK_STREAM, *port));
  EXPECT_TRUE(CanBind(SOCK_DGRAM, *port));
}

TEST(PortPickerTest, RandomPortsStayInRange) {
  auto probes = shell_platform::RealPortProbes();
  for (int i = 0; i < 1000; ++i) {
    uint16_t port = probes.random_port();
    ASSERT_GE(port, kFirstRandomPort);
    ASSERT_LE(port, kLastRandomPort);
  }
}

TEST(PortPickerTest, TakenRandomPortIsNotChosen) {
  // Occupy a random port for TCP; the real probe must refuse it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof address;
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  uint16_t taken = ntohs(address.sin_port);
  auto probes = shell_platform::RealPortProbes();
  EXPECT_FALSE(probes.free_for_tcp_and_udp(taken));
  // The socket has to stay open until the probe has run, because closing it frees the port.
  close(fd);
}

// Scripted probes that count their calls. The functions made here capture this, so the object must
// outlive the PortProbes it returns.
struct FakeProbes {
  int random_calls = 0;
  int system_calls = 0;
  PortProbes Make(std::function<bool(uint16_t)> random_free, std::optional<uint16_t> system_port,
                  bool system_udp_free) {
    return PortProbes{
        .random_port = [this] { return static_cast<uint16_t>(kFirstRandomPort + random_calls++); },
        .free_for_tcp_and_udp = random_free,
        .system_assigned_tcp = [this, system_port] { ++system_calls; return system_port; },
        .free_for_udp = [system_udp_free](uint16_t) { return system_udp_free; },
    };
  }
};

TEST(PortPickerTest, FallbackOrderWithFakeProbes) {
  struct Case {
    const char* name;
    std::function<bool(uint16_t)> random_free;
    std::optional<uint16_t> system_port;
    bool system_udp_free;
    std::optional<uint16_t> want;
    int want_random_calls;
    int want_system_calls;
  };
  // Ten random ports are tried before the system is asked, also up to ten times. In the fourth row
  // 30000 is refused for UDP each time, so both counters end at 10 and no port is returned.
  const Case cases[] = {
      {"first random free", [](uint16_t) { return true; }, 30000, true, kFirstRandomPort, 1, 0},
      {"third random free", [](uint16_t p) { return p == kFirstRandomPort + 2; }, 30000, true,
       kFirstRandomPort + 2, 3, 0},
      {"all random taken, system port", [](uint16_t) { return false; }, 30000, true, 30000, 10, 1},
      {"system port busy for udp", [](uint16_t) { return false; }, 30000, false, std::nullopt, 10, 10},
      {"nothing at all", [](uint16_t) { return false; }, std::nullopt, true, std::nullopt, 10, 10},
  };
  for (const auto& c : cases) {
    // A fresh object for each case starts both counters at 0.
    FakeProbes fake;
    auto port = PickFreePort(fake.Make(c.random_free, c.system_port, c.system_udp_free));
    EXPECT_EQ(port, c.want) << c.name;
    EXPECT_EQ(fake.random_calls, c.want_random_calls) << c.name;
    EXPECT_EQ(fake.system_calls, c.want_system_calls) << c.name;
  }
}

}  // namespace
}  // namespace zorv::backend
