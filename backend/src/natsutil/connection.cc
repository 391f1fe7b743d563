#include "natsutil/connection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "natsutil/control_line.h"
#include "natsutil/library.h"
#include "natsutil/nkey.h"

namespace zorv::natsutil {

namespace {

base::Status EventError(ConnectionEvent event, natsConnection* conn) {
  if (event == ConnectionEvent::kReconnected || conn == nullptr) return base::Ok();
  if (base::Status last = LastConnectionError(conn); !last.ok()) return last;
  // nats.c keeps no error for a connection the server dropped; the status
  // view still has to say why the client is reconnecting.
  if (event == ConnectionEvent::kDisconnected && natsConnection_Status(conn) != NATS_CONN_STATUS_CLOSED) {
    return base::Error(kConnectionLostText);
  }
  return base::Ok();
}

}  // namespace

base::Status LastConnectionError(natsConnection* conn) {
  const char* text = nullptr;
  const natsStatus s = natsConnection_GetLastError(conn, &text);
  if (s == NATS_OK) return base::Ok();
  if (text == nullptr || *text == '\0') return base::Error(natsStatus_GetText(s));
  return base::Error(SystemCallErrorText(text).value_or(text));
}

struct Connection::State {
  base::Mutex mu;
  EventHandler handler GUARDED_BY(mu);
  std::optional<NKeyPair> nkey;  // set before the connect, then only read
  natsConnection* nc GUARDED_BY(mu) = nullptr;  // set once connected; read by callbacks

  void Dispatch(ConnectionEvent event, natsConnection* conn) {
    const base::Status error = EventError(event, conn);
    EventHandler copy;
    {
      base::MutexLock lock(mu);
      copy = handler;
    }
    if (copy) copy(event, error);
  }
};

namespace {

// Four attempts leave one signed connect in 256^4 refused for nothing.
constexpr int kSignedConnectAttempts = 4;

// nats.c keeps a pointer to this box in each callback; the box is freed by
// the closed callback, the last one nats.c delivers for a connection.
struct CallbackBox {
  std::shared_ptr<Connection::State> state;
};

void OnDisconnected(natsConnection* nc, void* closure) {
  static_cast<CallbackBox*>(closure)->state->Dispatch(ConnectionEvent::kDisconnected, nc);
}

void OnReconnected(natsConnection* nc, void* closure) {
  static_cast<CallbackBox*>(closure)->state->Dispatch(ConnectionEvent::kReconnected, nc);
}

void OnClosed(natsConnection* nc, void* closure) {
  auto* box = static_cast<CallbackBox*>(closure);
  box->state->Dispatch(ConnectionEvent::kClosed, nc);
  delete box;
}

natsStatus OnSign(char** custom_error, unsigned char** signature, int* signature_length, const char* nonce,
                  void* closure) {
  auto* box = static_cast<CallbackBox*>(closure);
  // nats.c frees the signature once it has put it into the CONNECT line.
  return nats_Sign(box->state->nkey->Seed().c_str(), nonce, signature, signature_length);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

int MapNatsStatus(natsConnStatus status) {
  switch (status) {
    case NATS_CONN_STATUS_DISCONNECTED:
      return kClientDisconnected;
    case NATS_CONN_STATUS_CONNECTING:
      return kClientConnecting;
    case NATS_CONN_STATUS_CONNECTED:
      return kClientConnected;
    case NATS_CONN_STATUS_CLOSED:
      return kClientClosed;
    case NATS_CONN_STATUS_RECONNECTING:
      return kClientReconnecting;
    case NATS_CONN_STATUS_DRAINING_SUBS:
      return kClientDrainingSubs;
    case NATS_CONN_STATUS_DRAINING_PUBS:
      return kClientDrainingPubs;
  }
  return -1;
}

std::vector<std::string> SplitServerList(const std::string& urls) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= urls.size()) {
    size_t end = urls.find(',', pos);
    if (end == std::string::npos) end = urls.size();
    std::string piece(base::TrimSpace(std::string_view(urls).substr(pos, end - pos)));
    if (!piece.empty()) out.push_back(piece);
    pos = end + 1;
  }
  return out;
}

std::string RedactURL(const std::string& url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  size_t at = url.rfind('@', end);
  if (at == std::string::npos || at < start) return url;
  std::string userinfo = url.substr(start, at - start);
  size_t colon = userinfo.find(':');
  std::string redacted = colon == std::string::npos ? "xxxxx" : userinfo.substr(0, colon) + ":xxxxx";
  return url.substr(0, start) + redacted + url.substr(at);
}

namespace {

// What the calls behind nats.c's "<call> error: <number>" texts that a user
// meets were doing.
std::string_view FailedCallText(std::string_view call) {
  if (call == "pthread_create") return "cannot start a thread";
  if (call == "send") return "cannot send to the NATS server";
  if (call == "recv") return "cannot read from the NATS server";
  return {};
}

}  // namespace

std::optional<std::string> SystemCallErrorText(std::string_view detail) {
  constexpr std::string_view kError = " error: ";
  const size_t at = detail.find(kError);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view call = detail.substr(0, at);
  // "setsockopt SO_LINGER", never a text with more in front of the call.
  const bool plain_call = std::ranges::all_of(call, [](unsigned char c) { return std::isalnum(c) || c == '_' || c == ' '; });
  if (!plain_call) return std::nullopt;
  const std::string_view number = detail.substr(at + kError.size());
  int code = 0;
  auto [end, failed] = std::from_chars(number.data(), number.data() + number.size(), code);
  if (failed != std::errc() || end != number.data() + number.size()) return std::nullopt;
  const std::string_view what = FailedCallText(call);
  std::string text = what.empty() ? std::string(call) + " failed" : std::string(what);
  if (code > 0) text += ": " + std::string(std::strerror(code));
  return text;
}

base::Error NatsError(natsStatus status) {
  base::ErrorKind kind = base::ErrorKind::kInternal;
  if (status == NATS_NO_RESPONDERS) kind = base::ErrorKind::kNoResponders;
  if (status == NATS_TIMEOUT) kind = base::ErrorKind::kTimeout;
  if (status == NATS_CONNECTION_DISCONNECTED) {
    return base::Error("the connection to the NATS server was lost before the answer came",
                       base::ErrorKind::kConnectionLost);
  }
  natsStatus last_status = NATS_OK;
  const char* last = nats_GetLastError(&last_status);
  std::string text = natsStatus_GetText(status);
  // The thread's last error text only when it belongs to this status.
  if (last != nullptr && *last != '\0' && last_status == status) {
    std::string detail = last;
    // nats.c puts its source location in front: "(conn.c:2088): text".
    if (!detail.empty() && detail.front() == '(') {
      size_t end = detail.find("): ");
      if (end != std::string::npos && detail.find(".c:") < end) detail = detail.substr(end + 3);
    }
    if (!detail.empty()) text = SystemCallErrorText(detail).value_or(detail);
    // A thread nats.c could not start is the backend's own trouble, not the
    // server's nor the request's.
    if (detail.starts_with("pthread_create error: ")) kind = base::ErrorKind::kUnavailable;
  }
  return base::Error(text, kind);
}

base::Error PublishError(natsStatus status) {
  if (status == NATS_TIMEOUT) return base::Error(kWriteStalledText, base::ErrorKind::kNotConnected);
  base::Error error = NatsError(status);
  if (status == NATS_IO_ERROR) return base::Error(error.message(), base::ErrorKind::kNotConnected);
  return error;
}

base::Error ChangeError(const base::Error& error) {
  if (!error.Is(base::ErrorKind::kConnectionLost) && !error.Is(base::ErrorKind::kTimeout)) return error;
  return error.WithNote(kMayHaveBeenAppliedText);
}

base::Status RequireConnected(natsConnection* nc) {
  if (nc != nullptr && natsConnection_Status(nc) == NATS_CONN_STATUS_CONNECTED) return base::Ok();
  return base::Error(kNotConnectedText, base::ErrorKind::kNotConnected);
}

base::Result<ConnectionPtr> Connection::Connect(const ConnectOptions& options) {
  std::vector<std::string> servers = SplitServerList(options.url);
  if (servers.empty()) return base::Error("no server URL given");

  auto state = std::make_shared<State>();
  if (!options.nkey_seed.empty()) {
    auto pair = NKeyPair::FromSeed(options.nkey_seed);
    if (!pair.ok()) return base::Error::Wrap("invalid nkey", pair.error());
    state->nkey = *pair;
  }
  std::string public_key;
  if (state->nkey) {
    auto pub = state->nkey->PublicKey();
    if (!pub.ok()) return base::Error::Wrap("invalid nkey - cannot get public key", pub.error());
    public_key = *pub;
  }

  // nats.c would otherwise start its library here, and again at each
  // connect after a failed start.
  if (base::Status open = RequireLibraryOpen(); !open.ok()) return open.error();
  natsOptions* opts = nullptr;
  if (natsStatus s = natsOptions_Create(&opts); s != NATS_OK) return NatsError(s);
  std::unique_ptr<natsOptions, decltype(&natsOptions_Destroy)> opts_owner(opts, natsOptions_Destroy);
  auto* box = new CallbackBox{state};
  bool box_handed_over = false;
  auto fail = [&](natsStatus s) -> base::Error {
    if (!box_handed_over) delete box;
    return NatsError(s);
  };

  std::vector<const char*> server_ptrs;
  bool tls = !options.ca_file.empty() || !options.cert_file.empty();
  for (const auto& server : servers) {
    server_ptrs.push_back(server.c_str());
    if (StartsWith(server, "tls://")) tls = true;
  }
  natsStatus s = natsOptions_SetServers(opts, server_ptrs.data(), static_cast<int>(server_ptrs.size()));
  if (s == NATS_OK) s = natsOptions_SetName(opts, options.name.c_str());
  if (s == NATS_OK) s = natsOptions_SetReconnectWait(opts, options.reconnect_wait.count());
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(opts, options.max_reconnect);
  if (s == NATS_OK) s = natsOptions_SetPingInterval(opts, options.ping_interval.count());
  if (s == NATS_OK) s = natsOptions_SetNoEcho(opts, options.no_echo);
  if (s == NATS_OK) s = natsOptions_SetTimeout(opts, options.timeout.count());
  if (s == NATS_OK) s = natsOptions_SetWriteDeadline(opts, options.write_deadline.count());
  // A request waiting for its answer when the connection drops fails then,
  // rather than at the end of its time-out.
  if (s == NATS_OK) s = natsOptions_SetFailRequestsOnDisconnect(opts, true);
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(opts, OnDisconnected, box);
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(opts, OnReconnected, box);
  if (s == NATS_OK) s = natsOptions_SetClosedCB(opts, OnClosed, box);
  if (s == NATS_OK) {
    if (state->nkey) {
      s = natsOptions_SetNKey(opts, public_key.c_str(), OnSign, box);
    } else if (!options.token.empty()) {
      s = natsOptions_SetToken(opts, options.token.c_str());
    } else if (!options.creds_file.empty()) {
      s = natsOptions_SetUserCredentialsFromFiles(opts, options.creds_file.c_str(), nullptr);
    } else if (options.has_user_password) {
      s = natsOptions_SetUserInfo(opts, options.user.c_str(), options.password.c_str());
    }
  }
  if (s == NATS_OK && tls) {
    s = natsOptions_SetSecure(opts, true);
    if (s == NATS_OK && !options.ca_file.empty()) {
      s = natsOptions_LoadCATrustedCertificates(opts, options.ca_file.c_str());
    }
    if (s == NATS_OK && !options.cert_file.empty()) {
      s = natsOptions_LoadCertificatesChain(opts, options.cert_file.c_str(), options.key_file.c_str());
    }
  }
  if (s == NATS_OK && !options.inbox_prefix.empty()) {
    s = natsOptions_SetCustomInboxPrefix(opts, options.inbox_prefix.c_str());
  }
  if (s != NATS_OK) return fail(s);

  // nats.c leaves the signature of the server's nonce out of its CONNECT
  // when the signature's first byte is zero, and the server refuses that
  // connect: one signed connect in 256. Every attempt signs a new nonce.
  const bool signs_nonce = state->nkey.has_value() || !options.creds_file.empty();
  const int attempts = signs_nonce ? kSignedConnectAttempts : 1;
  natsConnection* nc = nullptr;
  s = natsConnection_Connect(&nc, opts);
  for (int attempt = 1; s == NATS_CONNECTION_AUTH_FAILED && attempt < attempts; ++attempt) {
    s = natsConnection_Connect(&nc, opts);
  }
  if (s != NATS_OK) {
    // A failed initial connect delivers no callbacks.
    return fail(s);
  }
  box_handed_over = true;
  auto conn = ConnectionPtr(new Connection());
  conn->nc_ = nc;
  conn->state_ = state;
  {
    base::MutexLock lock(state->mu);
    state->nc = nc;
  }
  if (!options.inbox_prefix.empty()) conn->inbox_prefix_ = options.inbox_prefix;
  if (options.inbox_token) conn->inbox_token_ = options.inbox_token;
  conn->options_ = options;
  return conn;
}

base::Result<ConnectionPtr> Connection::Reopen() const { return Connect(options_); }

Connection::~Connection() {
  Close();
  natsConnection_Destroy(nc_);
}

void Connection::SetEventHandler(EventHandler handler) {
  base::MutexLock lock(state_->mu);
  state_->handler = std::move(handler);
}

void Connection::Close() {
  std::call_once(close_once_, [this] { natsConnection_Close(nc_); });
}

bool Connection::IsClosed() const { return natsConnection_IsClosed(nc_); }

int Connection::Status() const { return MapNatsStatus(natsConnection_Status(nc_)); }

base::Status Connection::RequireConnected() const { return natsutil::RequireConnected(nc_); }

base::Status Connection::CheckRequestLine(std::string_view subject, size_t total_bytes, bool headers,
                                          size_t header_bytes) const {
  return natsutil::CheckRequestLine(subject, inbox_prefix_, headers, header_bytes, total_bytes);
}

base::Result<std::chrono::nanoseconds> Connection::RTT() const {
  int64_t rtt = 0;
  natsStatus s = natsConnection_GetRTT(nc_, &rtt);
  if (s != NATS_OK) return NatsError(s);
  return std::chrono::nanoseconds(rtt);
}

std::vector<std::string> Connection::DiscoveredServers() const {
  char** servers = nullptr;
  int count = 0;
  std::vector<std::string> out;
  if (natsConnection_GetDiscoveredServers(nc_, &servers, &count) != NATS_OK) return out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(servers[i]);
    free(servers[i]);
  }
  free(servers);
  return out;
}

std::string Connection::ConnectedURL() const {
  char buffer[1024] = {0};
  if (natsConnection_GetConnectedUrl(nc_, buffer, sizeof buffer) != NATS_OK) return "";
  return buffer;
}

std::string Connection::ConnectedServerID() const {
  char buffer[256] = {0};
  if (natsConnection_GetConnectedServerId(nc_, buffer, sizeof buffer) != NATS_OK) return "";
  return buffer;
}

int64_t Connection::MaxPayload() const { return natsConnection_GetMaxPayload(nc_); }

base::Result<ServerInfo> Connection::ConnectedServerInfo() const {
  std::string server_id = ConnectedServerID();
  {
    base::MutexLock lock(info_mu_);
    if (info_ && !server_id.empty() && info_->server_id == server_id) return *info_;
  }
  std::string url = ConnectedURL();
  if (url.empty()) return base::Error("not connected");
  auto info = ReadServerInfo(url, std::chrono::seconds(2));
  if (!info.ok()) return info.error();
  base::MutexLock lock(info_mu_);
  info_ = *info;
  return *info;
}

base::Result<std::string> NatsInboxToken() {
  natsInbox* inbox = nullptr;
  if (natsStatus s = natsInbox_Create(&inbox); s != NATS_OK) return NatsError(s);
  std::string text = inbox;
  natsInbox_Destroy(inbox);
  size_t dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

base::Result<std::string> Connection::NewInbox() const {
  auto token = inbox_token_();
  if (!token.ok()) return base::Error::Wrap("cannot create a reply inbox", token.error());
  return inbox_prefix_ + "." + *token;
}

}  // namespace zorv::natsutil
