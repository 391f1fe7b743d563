// A shared handle of one nats.c client connection.
//
// Whoever holds a ConnectionPtr may keep using raw() until it lets go, even
// after Close(): nats.c then answers with its "connection closed" status
// rather than touching freed memory. The nats.c object is destroyed when the
// last holder lets go; the state its callbacks use lives until nats.c has
// delivered the closed event, its last callback.
#pragma once

#include <nats/nats.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "natsutil/client_status.h"
#include "natsutil/server_info.h"

namespace zorv::natsutil {

class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;

// nats.c numbers them DISCONNECTED 0, CONNECTING 1, CONNECTED 2, CLOSED 3,
// RECONNECTING 4, DRAINING_SUBS 5, DRAINING_PUBS 6.
int MapNatsStatus(natsConnStatus status);

// A disconnect event carries the client's last error (the server's "-ERR"
// text when the server ended the connection), a closed event too when the
// connection did not close on its owner's Close().
enum class ConnectionEvent { kDisconnected, kReconnected, kClosed };
// The error of a disconnect event when the client reports none.
inline constexpr char kConnectionLostText[] = "connection to the server lost";
// What a send answers while the client is not connected to a server.
inline constexpr char kNotConnectedText[] = "not connected: the connection to the NATS server is down";

// The error nats.c keeps for the connection, in its words; Ok when it keeps
// none.
base::Status LastConnectionError(natsConnection* conn);

// Makes the unique last token of a reply inbox.
using InboxTokenMaker = std::function<base::Result<std::string>()>;
// nats.c's own inbox token.
base::Result<std::string> NatsInboxToken();

// nats.c writes under the connection's lock, and without a bound a write to
// a server that stopped reading (a hung process, a path that drops packets
// without a reset) waits for ever once the socket buffers are full: the
// pings that would notice the server gone need that lock too, and so does
// every other send. With a bound, a send whose data the socket has not
// taken in time fails, and nats.c resets the connection and reconnects: a
// frozen server is noticed about 6 s after the buffers filled.
// A slow but live link is not cut off any sooner than the pings would cut
// it: a send waits for the data queued before it to drain, as a ping's
// answer does, and the pings allow that two to three intervals (4 to 6 s
// at 2 s, with two pings outstanding) before they call the connection
// stale. The message itself must fit in too: 1 MiB, the usual largest, at
// 170 KB/s.
inline constexpr std::chrono::milliseconds kWriteDeadline{6000};
// What a send fails with when the server did not take its data in time.
inline constexpr char kWriteStalledText[] =
    "the NATS server stopped taking data: it does not answer, or the network path to it is down";

struct ConnectOptions {
  // One or more server URLs; a comma-separated list is split.
  std::string url;
  std::string name = "Zorv Desktop";
  std::chrono::milliseconds reconnect_wait{1000};
  int max_reconnect = -1;  // unlimited
  std::chrono::milliseconds ping_interval{2000};
  bool no_echo = true;
  std::chrono::milliseconds timeout{1400};
  // How long one write to the server may wait for the server to take its
  // data (kWriteDeadline); zero for no bound.
  std::chrono::milliseconds write_deadline = kWriteDeadline;

  // Authentication: at most one of these is used, in this order.
  std::string nkey_seed;  // an NKey seed, bare or as in a credentials file
  std::string token;
  std::string creds_file;  // user JWT and seed
  bool has_user_password = false;
  std::string user;
  std::string password;

  // TLS: PEM files. Any of them, or a tls:// URL, turns TLS on.
  std::string ca_file;
  std::string cert_file;
  std::string key_file;

  std::string inbox_prefix;  // empty: "_INBOX"
  InboxTokenMaker inbox_token = NatsInboxToken;
};

// Splits "a, b,c" into its URLs (spaces trimmed, empty pieces dropped).
std::vector<std::string> SplitServerList(const std::string& urls);

// The URL with the password (or a bare token) of its user information
// replaced by "xxxxx": nats://user:xxxxx@host, nats://xxxxx@host.
std::string RedactURL(const std::string& url);

// nats.c's text for a failed system call, "<call> error: <error number>",
// in the system's words: "cannot send to the NATS server: Connection reset
// by peer" for "send error: 104", "cannot read from the NATS server: ..."
// for recv, "cannot start a thread: ..." for pthread_create, "<call>
// failed: <reason>" for any other. Nullopt for any other text.
std::optional<std::string> SystemCallErrorText(std::string_view detail);

// A nats.c status as an Error, with the library's last error text when it
// has one, a failed system call's in the system's words
// (SystemCallErrorText), of kind kUnavailable for a thread it could not
// start. Kind kNoResponders for NATS_NO_RESPONDERS, kTimeout for
// NATS_TIMEOUT, kConnectionLost for a request whose connection dropped
// before its answer came (NATS_CONNECTION_DISCONNECTED). Only once the
// library is open: nats.c reads its last error by starting the library.
base::Error NatsError(natsStatus status);

// A failed publish as an Error. A publish waits for no answer, so its
// NATS_TIMEOUT is a write that missed the write deadline: kWriteStalledText.
// That and a failed send (NATS_IO_ERROR, in the system's words) are of kind
// kNotConnected: the message never reached the server whole, and the client
// goes on to reconnect. Any other status as NatsError.
base::Error PublishError(natsStatus status);

// What a failed change says when its request went out and no answer came:
// the server may have made the change before the connection was lost or the
// time ran out, and only reading the item again tells.
inline constexpr char kMayHaveBeenAppliedText[] = "the change may have been applied";

// The error of a request that changes something (creates, updates, deletes,
// purges, seals ...), as its caller reports it: when the request went out
// and no answer came back (kind kConnectionLost or kTimeout anywhere in the
// chain), the text ends with ": the change may have been applied"; any other
// error, a refusal before sending included, comes back as it is.
base::Error ChangeError(const base::Error& error);

// Ok while the client is connected; otherwise kNotConnectedText, of kind
// kNotConnected. Every request and publish asks first: while nats.c
// reconnects it keeps what is sent and sends it once it is back, so a
// request that waited there would be reported as failed and still reach the
// server later.
base::Status RequireConnected(natsConnection* nc);

class Connection {
 public:
  using EventHandler = std::function<void(ConnectionEvent event, const base::Status& error)>;

  // Needs the library started (OpenLibrary, natsutil/library.h): without it
  // the connect fails with why, before calling nats.c. A process that can
  // start no more threads fails with "cannot start a thread: <reason>", of
  // kind kUnavailable.
  static base::Result<ConnectionPtr> Connect(const ConnectOptions& options);
  // A new client connection made with the options this one was made with.
  base::Result<ConnectionPtr> Reopen() const;

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  natsConnection* raw() const { return nc_; }

  // Replaces the handler of client events. It runs on nats.c's callback
  // thread and must not block.
  void SetEventHandler(EventHandler handler);

  // Closes the client connection; safe to call more than once.
  void Close();
  bool IsClosed() const;

  int Status() const;
  // natsutil::RequireConnected for this connection.
  base::Status RequireConnected() const;
  // CheckRequestLine (natsutil/control_line.h) for a request nats.c sends
  // on this connection, with its reply inbox.
  base::Status CheckRequestLine(std::string_view subject, size_t total_bytes = 0, bool headers = false,
                                size_t header_bytes = 0) const;
  // Round trip of a ping; error when it fails.
  base::Result<std::chrono::nanoseconds> RTT() const;
  std::vector<std::string> DiscoveredServers() const;
  std::string ConnectedURL() const;  // with its user information as given
  std::string ConnectedServerID() const;
  int64_t MaxPayload() const;
  // What the connected server announced (name, version, cluster). nats.c
  // keeps it to itself, so it is read once per connected server from a
  // short TCP connection of our own and cached.
  base::Result<ServerInfo> ConnectedServerInfo() const;
  const std::string& inbox_prefix() const { return inbox_prefix_; }
  // "<inbox prefix>.<unique token>". Fails when no unique token can be made:
  // an inbox shared by requests would hand them each other's replies.
  base::Result<std::string> NewInbox() const;

  struct State;  // shared with nats.c's callbacks

 private:
  Connection() = default;

  natsConnection* nc_ = nullptr;
  std::shared_ptr<State> state_;
  ConnectOptions options_;
  std::string inbox_prefix_ = "_INBOX";
  InboxTokenMaker inbox_token_ = NatsInboxToken;
  std::once_flag close_once_;
  mutable base::Mutex info_mu_;
  mutable std::optional<ServerInfo> info_ GUARDED_BY(info_mu_);  // of the server with info_.server_id
};

}  // namespace zorv::natsutil
