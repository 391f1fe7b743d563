// What a server announces in its INFO line. nats.c keeps most of it to
// itself, so it is read from a short TCP connection of our own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace zorv::natsutil {

struct ServerInfo {
  std::string server_id;
  std::string server_name;
  std::string version;
  std::string cluster;
  bool jetstream = false;
  int64_t max_payload = 0;
  bool tls_required = false;
};

// Parses "INFO {...}" (the trailing CRLF is optional).
base::Result<ServerInfo> ParseServerInfoLine(const std::string& line);

// Connects to the host and port of a server URL (nats://, tls://, with or
// without user information; default port 4222), reads the INFO line and
// closes the socket without sending anything.
base::Result<ServerInfo> ReadServerInfo(const std::string& url, std::chrono::milliseconds timeout);

}  // namespace zorv::natsutil
