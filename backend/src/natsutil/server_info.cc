#include "natsutil/server_info.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/url_authority.h"

namespace zorv::natsutil {
namespace {

struct HostPort {
  std::string host;
  std::string port = "4222";
};

HostPort SplitURL(const std::string& url) {
  const base::TextSpan span = base::FindUrlAuthority(url);
  std::string authority = url.substr(span.begin, span.end - span.begin);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  HostPort hp;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    hp.host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':') {
      hp.port = authority.substr(close + 2);
    }
    return hp;
  }
  size_t colon = authority.rfind(':');
  if (colon == std::string::npos) {
    hp.host = authority;
  } else {
    hp.host = authority.substr(0, colon);
    hp.port = authority.substr(colon + 1);
  }
  return hp;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool WaitFd(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, events, 0};
  return poll(&p, 1, static_cast<int>(left.count())) == 1;
}

}  // namespace

base::Result<ServerInfo> ParseServerInfoLine(const std::string& line) {
  if (line.rfind("INFO", 0) != 0) return base::Error("server did not send INFO");
  auto json = nlohmann::json::parse(line.substr(4), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return base::Error("cannot parse server INFO");
  auto text = [&](const char* key) {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto flag = [&](const char* key) {
    auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
  };
  ServerInfo info;
  info.server_id = text("server_id");
  info.server_name = text("server_name");
  info.version = text("version");
  info.cluster = text("cluster");
  info.jetstream = flag("jetstream");
  if (auto it = json.find("max_payload"); it != json.end() && it->is_number_integer()) {
    info.max_payload = it->get<int64_t>();
  }
  info.tls_required = flag("tls_required");
  return info;
}

base::Result<ServerInfo> ReadServerInfo(const std::string& url, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  HostPort hp = SplitURL(url);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(hp.host.c_str(), hp.port.c_str(), &hints, &found); rc != 0) {
    return base::Error(std::string("cannot resolve server: ") + gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  std::string last_error = "cannot connect to server";
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    Socket sock(socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (sock.fd() < 0) continue;
    if (connect(sock.fd(), ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS || !WaitFd(sock.fd(), POLLOUT, deadline)) continue;
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        last_error = std::string("cannot connect to server: ") + std::strerror(err);
        continue;
      }
    }
    std::string line;
    char buffer[4096];
    while (line.find('\n') == std::string::npos && line.size() < 64 * 1024) {
      if (!WaitFd(sock.fd(), POLLIN, deadline)) return base::Error("timed out reading server INFO");
      ssize_t n = recv(sock.fd(), buffer, sizeof buffer, 0);
      if (n <= 0) return base::Error("server closed the connection before INFO");
      line.append(buffer, static_cast<size_t>(n));
    }
    return ParseServerInfoLine(line.substr(0, line.find('\n')));
  }
  return base::Error(last_error);
}

}  // namespace zorv::natsutil
