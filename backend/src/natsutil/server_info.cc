/*
 * Reads a NATS server's greeting over TCP and turns it into a ServerInfo. ReadServerInfo gets host
 * and port from the URL through SplitURL, connects, gathers bytes up to the first newline and
 * hands that line to ParseServerInfoLine, which needs no socket. Failures along this path come
 * back as an error Result.
 */
#include "natsutil/server_info.h"

#include <nlohmann/json.hpp>

#include "base/json_members.h"
#include "base/url_authority.h"
#include "platform/tcp_stream.h"

namespace zorv::natsutil {
namespace {

struct HostPort {
  std::string host;
  std::string port = "4222";
};

HostPort SplitURL(const std::string& url) {
  const base::TextSpan span = base::FindUrlAuthority(url);
  std::string authority = url.substr(span.begin, span.end - span.begin);
  // The last '@' ends the user information, so a password that itself holds '@' does not spill
  // into the host.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  HostPort hp;
  // An IPv6 host stands in brackets because it holds colons: "[::1]:4333" gives host ::1 and port
  // 4333.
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

}  // namespace

base::Result<ServerInfo> ParseServerInfoLine(const std::string& line) {
  if (line.rfind("INFO", 0) != 0) return base::Error("server did not send INFO");
  // The blank after INFO and a trailing CR are JSON white space. The final false makes a syntax
  // error a discarded value instead of an exception.
  auto json = nlohmann::json::parse(line.substr(4), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return base::Error("cannot parse server INFO");
  ServerInfo info;
  info.server_id = base::StringMember(json, "server_id");
  info.server_name = base::StringMember(json, "server_name");
  info.version = base::StringMember(json, "version");
  info.cluster = base::StringMember(json, "cluster");
  info.jetstream = base::BoolMember(json, "jetstream");
  if (auto it = json.find("max_payload"); it != json.end() && it->is_number_integer()) {
    info.max_payload = it->get<int64_t>();
  }
  info.tls_required = base::BoolMember(json, "tls_required");
  return info;
}

base::Result<ServerInfo> ReadServerInfo(const std::string& url, std::chrono::milliseconds timeout) {
  // One deadline for connecting and all reads, so timeout bounds the whole call.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  HostPort hp = SplitURL(url);
  auto stream = platform::TcpStream::Connect(hp.host, hp.port, deadline);
  if (!stream.ok()) return base::Error::Wrap("cannot reach server", stream.error());
  std::string line;
  // TCP may deliver the line in pieces. The size limit ends the loop for a peer that sends no
  // newline.
  while (line.find('\n') == std::string::npos && line.size() < 64 * 1024) {
    auto received = (*stream)->ReadSome(deadline);
    if (!received.ok()) {
      if (received.error().Is(base::ErrorKind::kTimeout)) return base::Error("timed out reading server INFO");
      return base::Error("server closed the connection before INFO");
    }
    line += *received;
  }
  return ParseServerInfoLine(line.substr(0, line.find('\n')));
}

}  // namespace zorv::natsutil
