// A WebSocket client for tests. A background task reads the socket (so the
// client answers pings) and queues what arrives; tests take events with
// Read. With answer_pings off nothing is read until the first Read call, so
// the client ignores the server's pings until then.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/http_client.h"

namespace zorv::testsupport {

struct WsEvent {
  enum class Kind { kText, kBinary, kClosed, kError, kTimeout };
  Kind kind = Kind::kTimeout;
  std::string data;          // message data, or the error text
  int close_code = 0;        // kClosed: the peer's close code (1005 when none)
  std::string close_reason;  // kClosed
};

struct WsConnectOptions {
  // Sent with the upgrade request, e.g. {"Origin", "zorv://localhost"}.
  // Host defaults to "127.0.0.1:<port>".
  HeaderList headers;
  bool answer_pings = true;
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

class WsClient;

struct WsConnectResult {
  std::unique_ptr<WsClient> client;  // set when the upgrade succeeded
  int status = 0;                    // 101, or the refusal's status (0: no answer)
  std::string body;                  // body of a refused upgrade
  std::string error;                 // why there is no client
};

class WsClient {
 public:
  static WsConnectResult Connect(uint16_t port, std::string_view target,
                                 WsConnectOptions options = {});
  ~WsClient();  // drops the connection without a close handshake if open
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // The next event; kTimeout when none arrives in time. After kClosed or
  // kError every later call returns that event again.
  WsEvent Read(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until the connection ends and returns the closing event (kClosed
  // or kError), or kTimeout.
  WsEvent WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  bool SendText(std::string_view data);
  bool SendBinary(std::string_view data);
  // Starts the close handshake.
  bool Close(int code = 1000, std::string_view reason = {});
  // Closes the TCP connection without a close frame.
  void Drop();
  // Pings received so far.
  int PingsReceived() const;

  struct Impl;

 private:
  explicit WsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorv::testsupport
