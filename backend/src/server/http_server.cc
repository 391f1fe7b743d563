#include "server/http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "base/ascii.h"
#include "base/mutex.h"
#include "base/reusable_threads.h"
#include "httputil/recoverer.h"
#include "platform/thread_starter.h"
#include "server/beast_websocket.h"
#include "server/content_type.h"

namespace zorv::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// The request without its body.
httputil::Request ToRequest(const http::request<http::string_body>& message,
                            const tcp::endpoint& remote) {
  httputil::Request r;
  r.method = std::string(message.method_string());
  r.target = std::string(message.target());
  const size_t question = r.target.find('?');
  r.path = r.target.substr(0, question);
  if (question != std::string::npos) r.raw_query = r.target.substr(question + 1);
  for (const auto& field : message) {
    r.headers.Add(std::string(field.name_string()), std::string(field.value()));
  }
  r.remote_addr = remote.address().to_string() + ":" + std::to_string(remote.port());
  return r;
}

// Why a request is not a valid WebSocket upgrade, with its status; nullopt
// when it is one.
std::optional<std::pair<int, std::string>> UpgradeProblem(
    const http::request<http::string_body>& message) {
  if (message.method() != http::verb::get) {
    return std::make_pair(405, "WebSocket protocol violation: handshake request must use GET");
  }
  if (!websocket::is_upgrade(message)) {
    return std::make_pair(426,
                          "WebSocket protocol violation: Connection and Upgrade headers must "
                          "ask for \"websocket\"");
  }
  if (message[http::field::sec_websocket_version] != "13") {
    return std::make_pair(400, "unsupported WebSocket protocol version (only 13 is supported)");
  }
  if (message[http::field::sec_websocket_key].empty()) {
    return std::make_pair(400, "WebSocket protocol violation: missing Sec-WebSocket-Key");
  }
  return std::nullopt;
}

// Why the body of a request cannot be delimited safely, with the status that
// says so; nullopt when its framing is sound. The parser refuses most
// conflicts itself; what it lets through is a repeated Content-Length and a
// transfer coding it does not know, whose body it would read as the next
// request.
std::optional<std::pair<http::status, std::string>> FramingProblem(
    const http::request<http::string_body>& message) {
  const size_t lengths = message.count(http::field::content_length);
  const size_t codings = message.count(http::field::transfer_encoding);
  const std::string_view length(message[http::field::content_length]);
  if (lengths > 1 || length.find(',') != std::string_view::npos) {
    return std::make_pair(http::status::bad_request, "more than one Content-Length");
  }
  if (codings == 0) return std::nullopt;
  if (lengths > 0) return std::make_pair(http::status::bad_request, "Content-Length together with Transfer-Encoding");
  if (message.version() < 11) return std::make_pair(http::status::bad_request, "Transfer-Encoding in an HTTP/1.0 request");
  const std::string_view coding = base::TrimSpace(std::string_view(message[http::field::transfer_encoding]));
  if (codings > 1 || !base::EqualsIgnoreCase(coding, "chunked")) {
    return std::make_pair(http::status::not_implemented, "unsupported transfer coding (only chunked is supported)");
  }
  return std::nullopt;
}

// The plain-text reason for a request the parser refused as malformed;
// nullopt for a read that ended with nobody to answer (the client left, or a
// time-out closed the socket).
std::optional<std::string_view> MalformedReason(beast::error_code ec) {
  if (ec.category() != http::make_error_code(http::error::bad_method).category()) return std::nullopt;
  switch (static_cast<http::error>(ec.value())) {
    case http::error::bad_line_ending:
      return "malformed line ending";
    case http::error::bad_method:
      return "malformed request method";
    case http::error::bad_target:
      return "malformed request target";
    case http::error::bad_version:
      return "unsupported HTTP version";
    case http::error::bad_field:
      return "malformed header field";
    case http::error::bad_value:
      return "invalid character in a header value";
    case http::error::bad_obs_fold:
      return "folded header lines are not supported";
    case http::error::bad_content_length:
      return "invalid Content-Length";
    case http::error::multiple_content_length:
      return "more than one Content-Length";
    case http::error::bad_transfer_encoding:
      return "invalid Transfer-Encoding";
    case http::error::bad_chunk:
    case http::error::bad_chunk_extension:
      return "malformed chunked body";
    case http::error::unexpected_body:
      return "unexpected request body";
    default:
      return std::nullopt;
  }
}

// Whether the unread bytes of a chunked body that filled the read buffer are
// its trailer: they start (after the end of the previous chunk's data) with
// the whole line of the last chunk, a size of zero. Otherwise they are a chunk
// line that does not end.
bool IsTrailer(std::string_view unread) {
  if (unread.starts_with("\r\n")) unread.remove_prefix(2);
  const size_t zeros = unread.find_first_not_of('0');
  if (zeros == 0 || zeros == std::string_view::npos) return false;
  if (std::isxdigit(static_cast<unsigned char>(unread[zeros]))) return false;
  return unread.find("\r\n") != std::string_view::npos;
}

// A bounded number of places (request handlers, open WebSockets), and the
// claims on them. A claim gives its place back when released or destroyed.
class Places;

class Claim {
 public:
  Claim() = default;
  explicit Claim(Places* places) : places_(places) {}
  Claim(Claim&& other) noexcept : places_(std::exchange(other.places_, nullptr)) {}
  Claim& operator=(Claim&& other) noexcept {
    if (this != &other) {
      Release();
      places_ = std::exchange(other.places_, nullptr);
    }
    return *this;
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() { Release(); }

  explicit operator bool() const { return places_ != nullptr; }
  inline void Release();

 private:
  Places* places_ = nullptr;
};

class Places {
 public:
  explicit Places(size_t limit) : limit_(limit) {}
  Places(const Places&) = delete;
  Places& operator=(const Places&) = delete;

  // An empty claim when every place is taken.
  Claim TryTake() {
    base::MutexLock lock(mu_);
    if (taken_ >= limit_) return Claim();
    ++taken_;
    return Claim(this);
  }
  size_t limit() const { return limit_; }

 private:
  friend class Claim;
  void GiveBack() {
    base::MutexLock lock(mu_);
    --taken_;
  }

  const size_t limit_;
  base::Mutex mu_;
  size_t taken_ GUARDED_BY(mu_) = 0;
};

void Claim::Release() {
  if (places_ != nullptr) std::exchange(places_, nullptr)->GiveBack();
}

// One accepted TCP connection. Between requests it belongs to the I/O
// thread; while a request is handled, to that request's thread.
struct Connection {
  Connection(tcp::socket s, size_t buffer_limit)
      : socket(std::move(s)), deadline(socket.get_executor()), buffer(buffer_limit) {}
  // Guards the socket's handle against Stop while it is moved or closed. The
  // socket's reads and writes run without it, on the thread that owns the
  // connection, so the socket cannot be GUARDED_BY it.
  base::Mutex mu;
  tcp::socket socket;
  net::steady_timer deadline;  // ends the current read or write when it expires
  tcp::endpoint remote;
  // Holds what is read and not yet parsed: a head, a chunk line or a trailer
  // waits here whole, body bytes only until parsed. Its limit is the head
  // limit, so that no part of a request but its body (bounded on its own)
  // grows it further.
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  bool first_request = true;
  std::shared_ptr<BeastWebSocket> websocket GUARDED_BY(mu);
};

// An answer being written, with the serializer that writes it. The body is
// shared: a handler's kept body goes out without a copy.
struct Answer {
  using Body = http::span_body<const char>;
  using Response = http::response<Body>;

  Answer(http::response_header<> head, std::shared_ptr<const std::string> text, bool bodyless,
         bool keep_alive)
      : body_text(std::move(text)),
        response(MakeResponse(std::move(head), *body_text, bodyless, keep_alive)),
        serializer(response) {}

  std::shared_ptr<const std::string> body_text;  // never null; the response's body points into it
  Response response;
  http::response_serializer<Body> serializer;

 private:
  static Response MakeResponse(http::response_header<> head, const std::string& text, bool bodyless,
                               bool keep_alive) {
    Response res(std::move(head));
    if (!bodyless) res.body() = Body::value_type(text.data(), text.size());
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
  }
};

std::shared_ptr<Answer> PlainAnswer(http::status status, std::string text) {
  http::response_header<> head;
  head.result(status);
  head.version(11);
  head.set(http::field::content_type, "text/plain; charset=utf-8");
  head.set("X-Content-Type-Options", "nosniff");
  head.set(http::field::date, HttpDate());
  return std::make_shared<Answer>(std::move(head), std::make_shared<const std::string>(std::move(text) + "\n"),
                                  /*bodyless=*/false, /*keep_alive=*/false);
}

// How long a connection that is closing after its answer reads and discards
// what the client still sends, so that the answer is not lost to a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kDiscardChunk = 16u << 10;

// How long the thread of a finished request waits for the next request: long
// enough for the requests of one page or one click, short enough that a
// burst leaves no threads behind for long.
constexpr auto kIdleHandlerLife = std::chrono::seconds(2);

}  // namespace

struct HttpServer::Impl {
  Impl(platform::Env& e, httputil::Handler h, HttpServerOptions o)
      : env(e),
        handler(std::move(h)),
        options(std::move(o)),
        ctx(base::Context::NewRoot(options.timers ? options.timers
                                                  : std::make_shared<base::TimerQueue>(
                                                        platform::StartsThreadsWith(e)))),
        handler_places(options.max_handlers),
        websocket_places(options.max_websockets),
        handler_threads(std::make_unique<base::ReusableThreads>(
            kIdleHandlerLife, [&e](std::function<void()> fn) { return e.StartThread(std::move(fn)); })) {}

  platform::Env& env;

  net::io_context io;  // reads heads and bodies, writes answers, runs WebSocket operations
  net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
  std::thread io_thread;
  tcp::acceptor acceptor{io};
  uint16_t port = 0;
  httputil::Handler handler;
  HttpServerOptions options;
  // The requests' context; their deadlines run on options.timers.
  const base::ContextPtr ctx;

  base::Mutex mu;
  bool stopping GUARDED_BY(mu) = false;
  std::unordered_set<std::shared_ptr<Connection>> connections GUARDED_BY(mu);
  // A request holds a handler place while its handler runs; an upgraded
  // WebSocket gives it back and holds a WebSocket place until it is gone.
  // The handler place is given back as soon as the handler has returned,
  // before the answer can reach the client: a client that reads an answer
  // and sends its next request at once must find the place free.
  Places handler_places;
  Places websocket_places;
  // Each request runs on one of these.
  std::unique_ptr<base::ReusableThreads> handler_threads;

  void RunIo();
  // Serve's loop.
  base::Status AcceptUntilStopped();
  // Registers an accepted connection, or answers 503 when there are too many.
  void Admit(std::shared_ptr<Connection> conn);

  // I/O thread steps, in the order a request passes them.
  void WaitForRequest(const std::shared_ptr<Connection>& conn);
  void ReadHead(const std::shared_ptr<Connection>& conn);
  // Answers a read that went over a limit (431, 413, 400 for a chunk line) or
  // a malformed request (400), or closes after any other read error; true
  // when the connection is done with.
  bool EndOnReadError(const std::shared_ptr<Connection>& conn, beast::error_code ec);
  void OnHead(const std::shared_ptr<Connection>& conn, beast::error_code ec);
  void ReadBody(const std::shared_ptr<Connection>& conn);
  void OnBody(const std::shared_ptr<Connection>& conn, beast::error_code ec);
  void Dispatch(const std::shared_ptr<Connection>& conn, bool admitted);
  void WriteAnswer(const std::shared_ptr<Connection>& conn, std::shared_ptr<Answer> answer,
                   bool head_only);
  // Once the whole answer is out: the next request, or the close.
  void AfterAnswer(const std::shared_ptr<Connection>& conn, const Answer& answer);
  void AnswerAndClose(const std::shared_ptr<Connection>& conn, http::status status, std::string text);
  void Linger(const std::shared_ptr<Connection>& conn);
  void Discard(const std::shared_ptr<Connection>& conn);
  void SetDeadline(const std::shared_ptr<Connection>& conn, std::chrono::milliseconds timeout);
  void ClearDeadline(const std::shared_ptr<Connection>& conn);
  void Close(const std::shared_ptr<Connection>& conn);

  // Whether the request is handled on the I/O thread (handle_at_once).
  bool HandledAtOnce(const std::shared_ptr<Connection>& conn, const httputil::Request& request) {
    return options.handle_at_once && !websocket::is_upgrade(conn->parser->get()) && options.handle_at_once(request);
  }
  // On the request's own thread, or on the I/O thread for one handled at once.
  void Handle(const std::shared_ptr<Connection>& conn, httputil::Request& request, bool admitted,
              Claim& handler_place);
  // Writes what the socket takes without waiting; true when that was all.
  bool WriteWithoutWaiting(const std::shared_ptr<Connection>& conn, Answer& answer);
  void FinishWebSocket(const std::shared_ptr<Connection>& conn);
  bool Stopping() {
    base::MutexLock lock(mu);
    return stopping;
  }
};

// The buffered answer of one request.
class BufferedWriter : public httputil::ResponseWriter {
 public:
  // An accepted upgrade takes one of websocket_places and gives
  // handler_place back.
  BufferedWriter(std::shared_ptr<Connection> conn, net::io_context& io,
                 const http::request<http::string_body>& message, Claim& handler_place,
                 Places& websocket_places)
      : conn_(std::move(conn)),
        io_(io),
        message_(message),
        handler_place_(handler_place),
        websocket_places_(websocket_places) {}

  httputil::Headers& Header() override { return headers_; }
  void WriteHeader(int status) override {
    if (status_ == 0) status_ = status;
  }
  void Write(std::string_view data) override {
    if (status_ == 0) status_ = 200;
    if (upgraded_) return;
    if (shared_body_) body_ = *std::exchange(shared_body_, nullptr);
    body_.append(data);
  }
  void WriteShared(std::shared_ptr<const std::string> data) override {
    if (!shared_body_ && body_.empty() && !upgraded_) {
      if (status_ == 0) status_ = 200;
      shared_body_ = std::move(data);
      return;
    }
    Write(*data);
  }
  int Status() const override { return status_; }
  size_t BytesWritten() const override { return shared_body_ ? shared_body_->size() : body_.size(); }

  base::Result<std::shared_ptr<websocketutil::WebSocket>> AcceptWebSocket(
      const httputil::Request& request, const httputil::WebSocketAcceptOptions& options) override;

  bool upgraded() const { return upgraded_; }
  std::shared_ptr<Answer> TakeAnswer();
  // Gives back the WebSocket place once the socket is gone.
  void ReleaseWebSocketPlace() { websocket_place_.Release(); }

 private:
  void Refuse(int status, const std::string& text);

  std::shared_ptr<Connection> conn_;
  net::io_context& io_;
  const http::request<http::string_body>& message_;
  Claim& handler_place_;
  Places& websocket_places_;
  Claim websocket_place_;
  httputil::Headers headers_;
  int status_ = 0;
  std::string body_;
  std::shared_ptr<const std::string> shared_body_;  // the body when it was written shared
  bool upgraded_ = false;
};

base::Result<std::shared_ptr<websocketutil::WebSocket>> BufferedWriter::AcceptWebSocket(
    const httputil::Request& request, const httputil::WebSocketAcceptOptions& options) {
  if (status_ != 0) return base::Error("failed to accept WebSocket: answer already written");
  if (auto problem = UpgradeProblem(message_)) {
    if (problem->first == 400) headers_.Set("Sec-WebSocket-Version", "13");
    Refuse(problem->first, problem->second);
    return base::Error("failed to accept WebSocket: " + problem->second);
  }
  Claim websocket_place = websocket_places_.TryTake();
  if (!websocket_place) {
    const std::string text =
        "too many open WebSockets (at most " + std::to_string(websocket_places_.limit()) + "); close one and retry";
    Refuse(503, text);
    return base::Error("failed to accept WebSocket: " + text, base::ErrorKind::kUnavailable);
  }
  tcp::socket socket(io_);
  {
    base::MutexLock lock(conn_->mu);
    socket = std::move(conn_->socket);
  }
  BeastWebSocket::Stream stream(std::move(socket));
  // Headers set by the middleware (request ID, no-cache) go on the 101 answer.
  httputil::Headers extra = headers_;
  stream.set_option(websocket::stream_base::decorator([extra](websocket::response_type& res) {
    for (const auto& [name, value] : extra.entries()) res.insert(name, value);
  }));
  beast::error_code ec;
  stream.accept(message_, ec);
  if (ec) {
    upgraded_ = true;  // the connection is gone either way
    status_ = 101;
    return base::Error("failed to accept WebSocket: " + ec.message());
  }
  auto ws = std::make_shared<BeastWebSocket>(std::move(stream), options.read_limit);
  ws->Start();
  {
    base::MutexLock lock(conn_->mu);
    conn_->websocket = ws;
  }
  upgraded_ = true;
  status_ = 101;
  // A socket lives long: it must not keep a place meant for requests.
  websocket_place_ = std::move(websocket_place);
  handler_place_.Release();
  return std::shared_ptr<websocketutil::WebSocket>(ws);
}

void BufferedWriter::Refuse(int status, const std::string& text) {
  headers_.Set("Content-Type", "text/plain; charset=utf-8");
  headers_.Set("X-Content-Type-Options", "nosniff");
  WriteHeader(status);
  Write(text + "\n");
}

std::shared_ptr<Answer> BufferedWriter::TakeAnswer() {
  const int status = status_ == 0 ? 200 : status_;
  std::shared_ptr<const std::string> body =
      shared_body_ ? std::move(shared_body_) : std::make_shared<const std::string>(std::move(body_));
  http::response_header<> head;
  head.result(static_cast<http::status>(status));
  head.version(message_.version());
  if (!body->empty() && !headers_.Has("Content-Type")) {
    headers_.Set("Content-Type", std::string(DetectContentType(*body)));
  }
  for (const auto& [name, value] : headers_.entries()) head.insert(name, value);
  if (!headers_.Has("Date")) head.set(http::field::date, HttpDate());
  const bool bodyless = status == 204 || status == 304 || (status >= 100 && status < 200);
  return std::make_shared<Answer>(std::move(head), std::move(body), bodyless, message_.keep_alive());
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { Stop(); }

std::unique_ptr<HttpServer::Impl> HttpServer::NewImpl(platform::Env& env, httputil::Handler handler,
                                                     HttpServerOptions options) {
  return std::make_unique<Impl>(env, std::move(handler), std::move(options));
}

base::Result<std::unique_ptr<HttpServer>> HttpServer::StartIo(std::unique_ptr<Impl> impl, const std::string& address) {
  auto io_thread = impl->env.StartThread([s = impl.get()] { s->RunIo(); });
  if (!io_thread.ok()) {
    return base::Error::Wrap("listen tcp " + address + ": cannot start the server's network thread",
                             io_thread.error());
  }
  impl->io_thread = std::move(io_thread).value();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

base::Result<std::unique_ptr<HttpServer>> HttpServer::Listen(platform::Env& env, const std::string& host,
                                                             uint16_t port, httputil::Handler handler,
                                                             HttpServerOptions options) {
  auto impl = NewImpl(env, std::move(handler), std::move(options));
  const std::string address = host + ":" + std::to_string(port);
  beast::error_code ec;
  const auto ip = net::ip::make_address(host, ec);
  if (ec) return base::Error("listen tcp " + address + ": " + ec.message());
  const tcp::endpoint endpoint(ip, port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return base::Error("listen tcp " + address + ": bind: " + ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
  return StartIo(std::move(impl), address);
}

base::Result<std::unique_ptr<HttpServer>> HttpServer::Adopt(platform::Env& env, int listening_fd,
                                                            const std::string& host, uint16_t port,
                                                            httputil::Handler handler, HttpServerOptions options) {
  auto impl = NewImpl(env, std::move(handler), std::move(options));
  const std::string address = host + ":" + std::to_string(port);
  beast::error_code ec;
  const auto ip = net::ip::make_address(host, ec);
  if (ec) return base::Error("listen tcp " + address + ": " + ec.message());
  impl->acceptor.assign(tcp::v4(), listening_fd, ec);
  if (ec) return base::Error("listen tcp " + address + ": inherited socket: " + ec.message());
  const tcp::endpoint bound = impl->acceptor.local_endpoint(ec);
  if (ec || bound != tcp::endpoint(ip, port)) {
    return base::Error("listen tcp " + address + ": the inherited socket listens elsewhere");
  }
  impl->port = port;
  return StartIo(std::move(impl), address);
}

uint16_t HttpServer::port() const { return impl_->port; }

base::Status HttpServer::Serve() {
  base::Status status = impl_->AcceptUntilStopped();
  // Closed here, not in Stop, so that no other thread touches the acceptor
  // while this one accepts.
  base::MutexLock lock(impl_->mu);
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  return status;
}

base::Status HttpServer::Impl::AcceptUntilStopped() {
  Impl& s = *this;
  auto backoff = std::chrono::milliseconds(0);
  while (true) {
    beast::error_code ec;
    tcp::socket socket = s.acceptor.accept(net::make_strand(s.io), ec);
    if (s.Stopping()) return base::Ok();
    if (ec == net::error::connection_aborted || ec == net::error::interrupted) continue;
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
        ec == net::error::no_memory) {
      // Out of resources for now: wait a little instead of giving up serving.
      backoff = std::min(std::max(backoff * 2, std::chrono::milliseconds(5)), std::chrono::milliseconds(1000));
      std::this_thread::sleep_for(backoff);
      continue;
    }
    if (ec) return base::Error("accept: " + ec.message());
    backoff = std::chrono::milliseconds(0);
    try {
      auto conn = std::make_shared<Connection>(std::move(socket), s.options.header_limit);
      conn->remote = conn->socket.remote_endpoint(ec);
      s.Admit(std::move(conn));
    } catch (const std::bad_alloc&) {
      // The socket closes with its connection; the client sees the reset.
    }
  }
}

void HttpServer::Stop() {
  Impl& s = *impl_;
  std::vector<std::shared_ptr<Connection>> connections;
  {
    base::MutexLock lock(s.mu);
    if (!s.stopping) {
      s.stopping = true;
      // Wakes a blocked accept.
      ::shutdown(s.acceptor.native_handle(), SHUT_RDWR);
    }
    connections.assign(s.connections.begin(), s.connections.end());
  }
  s.ctx->Cancel();
  for (const auto& conn : connections) {
    base::MutexLock lock(conn->mu);
    if (conn->socket.is_open()) ::shutdown(conn->socket.native_handle(), SHUT_RDWR);
    if (conn->websocket) conn->websocket->Drop();
  }
  connections.clear();
  // No request starts once stopping is set. Called by a handler, this leaves
  // the handler's own thread to end on its own.
  s.handler_threads->Stop();
  s.work.reset();
  if (s.io_thread.joinable()) {
    s.io.stop();
    s.io_thread.join();
  }
  base::MutexLock lock(s.mu);
  s.connections.clear();
}

void HttpServer::Impl::RunIo() {
  while (true) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      // A step that failed (allocation) loses its connection, not the server.
      std::fprintf(stderr, "http: fault on the I/O thread: %s\n", e.what());
    }
  }
}

void HttpServer::Impl::Admit(std::shared_ptr<Connection> conn) {
  bool over_limit;
  {
    base::MutexLock lock(mu);
    over_limit = connections.size() >= options.max_connections;
    if (!over_limit) connections.insert(conn);
  }
  net::post(io, [this, conn = std::move(conn), over_limit] {
    if (over_limit) {
      AnswerAndClose(conn, http::status::service_unavailable, "too many open connections");
    } else {
      WaitForRequest(conn);
    }
  });
}

void HttpServer::Impl::SetDeadline(const std::shared_ptr<Connection>& conn,
                                   std::chrono::milliseconds timeout) {
  conn->deadline.expires_after(timeout);
  conn->deadline.async_wait([conn](beast::error_code ec) {
    // A deadline moved after this wait was queued has not passed.
    if (ec || conn->deadline.expiry() > net::steady_timer::clock_type::now()) return;
    base::MutexLock lock(conn->mu);
    beast::error_code ignored;
    conn->socket.close(ignored);
  });
}

void HttpServer::Impl::ClearDeadline(const std::shared_ptr<Connection>& conn) {
  conn->deadline.expires_at(net::steady_timer::time_point::max());
}

void HttpServer::Impl::Close(const std::shared_ptr<Connection>& conn) {
  {
    base::MutexLock lock(conn->mu);
    beast::error_code ignored;
    conn->socket.close(ignored);
  }
  conn->deadline.cancel();
  base::MutexLock lock(mu);
  connections.erase(conn);
}

void HttpServer::Impl::WaitForRequest(const std::shared_ptr<Connection>& conn) {
  if (conn->first_request || conn->buffer.size() > 0) {
    ReadHead(conn);
    return;
  }
  SetDeadline(conn, options.idle_timeout);
  conn->socket.async_wait(tcp::socket::wait_read, [this, conn](beast::error_code ec) {
    if (ec) {
      Close(conn);
      return;
    }
    ReadHead(conn);
  });
}

void HttpServer::Impl::ReadHead(const std::shared_ptr<Connection>& conn) {
  conn->parser.emplace();
  conn->parser->body_limit(options.body_limit);
  conn->parser->header_limit(options.header_limit);
  SetDeadline(conn, options.head_timeout);
  http::async_read_header(conn->socket, conn->buffer, *conn->parser,
                          [this, conn](beast::error_code ec, size_t) { OnHead(conn, ec); });
}

bool HttpServer::Impl::EndOnReadError(const std::shared_ptr<Connection>& conn, beast::error_code ec) {
  const bool buffer_full = ec == http::error::buffer_overflow;
  if (ec == http::error::header_limit || (buffer_full && !conn->parser->is_header_done())) {
    AnswerAndClose(conn, http::status::request_header_fields_too_large, "request header too large");
  } else if (buffer_full) {
    // Only a chunked body's framing waits whole in the buffer.
    const net::const_buffer unread = conn->buffer.data();
    if (IsTrailer(std::string_view(static_cast<const char*>(unread.data()), unread.size()))) {
      AnswerAndClose(conn, http::status::request_header_fields_too_large, "request trailer too large");
    } else {
      AnswerAndClose(conn, http::status::bad_request, "chunk line too long");
    }
  } else if (ec == http::error::body_limit) {  // read, or announced by the Content-Length
    AnswerAndClose(conn, http::status::payload_too_large, "request body too large");
  } else if (auto reason = MalformedReason(ec)) {
    AnswerAndClose(conn, http::status::bad_request, std::string(*reason));
  } else if (ec) {
    Close(conn);
  }
  return static_cast<bool>(ec);
}

void HttpServer::Impl::OnHead(const std::shared_ptr<Connection>& conn, beast::error_code ec) {
  if (EndOnReadError(conn, ec)) return;
  ClearDeadline(conn);
  const auto& message = conn->parser->get();
  // Where the body ends is unknown: nothing after this head can be read as
  // a request of its own.
  if (auto problem = FramingProblem(message)) {
    AnswerAndClose(conn, problem->first, std::move(problem->second));
    return;
  }
  if (options.admit_head && !options.admit_head(ToRequest(message, conn->remote))) {
    Dispatch(conn, false);
    return;
  }
  if (conn->parser->is_done()) {
    Dispatch(conn, true);
    return;
  }
  if (message[http::field::expect] != "100-continue") {
    ReadBody(conn);
    return;
  }
  auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, message.version());
  SetDeadline(conn, options.write_timeout);
  http::async_write(conn->socket, *go_on, [this, conn, go_on](beast::error_code ec, size_t) {
    if (ec) {
      Close(conn);
      return;
    }
    ReadBody(conn);
  });
}

void HttpServer::Impl::ReadBody(const std::shared_ptr<Connection>& conn) {
  SetDeadline(conn, options.body_timeout);
  http::async_read(conn->socket, conn->buffer, *conn->parser,
                   [this, conn](beast::error_code ec, size_t) { OnBody(conn, ec); });
}

void HttpServer::Impl::OnBody(const std::shared_ptr<Connection>& conn, beast::error_code ec) {
  if (EndOnReadError(conn, ec)) return;
  ClearDeadline(conn);
  Dispatch(conn, true);
}

// Hands the request to a thread that has nothing else to do, or handles it
// here when it is answered at once. A request that was not admitted is
// handled without its body, which stays unread.
void HttpServer::Impl::Dispatch(const std::shared_ptr<Connection>& conn, bool admitted) {
  auto request = std::make_shared<httputil::Request>(ToRequest(conn->parser->get(), conn->remote));
  if (admitted) request->body = std::move(conn->parser->get().body());
  const char* refusal = nullptr;
  auto handler_place = std::make_shared<Claim>();
  if (Stopping()) {
    refusal = "server is stopping";
  } else if (HandledAtOnce(conn, *request)) {
    Handle(conn, *request, admitted, *handler_place);
  } else if (!(*handler_place = handler_places.TryTake())) {
    refusal = "server is busy";
  } else {
    // A job that does not run drops its claim with it.
    base::Status started = handler_threads->Run(
        [this, conn, request, admitted, handler_place] { Handle(conn, *request, admitted, *handler_place); });
    if (!started.ok()) refusal = Stopping() ? "server is stopping" : "server cannot start a thread for the request";
  }
  if (refusal) AnswerAndClose(conn, http::status::service_unavailable, refusal);
}

void HttpServer::Impl::Handle(const std::shared_ptr<Connection>& conn, httputil::Request& request,
                              bool admitted, Claim& handler_place) {
  const http::request<http::string_body>& message = conn->parser->get();
  request.ctx = ctx;
  BufferedWriter writer(conn, io, message, handler_place, websocket_places);
  try {
    handler(writer, request);
  } catch (const httputil::AbortResponse&) {
    if (!writer.upgraded()) {
      handler_place.Release();
      net::post(io, [this, conn] { Close(conn); });
      return;
    }
  } catch (...) {
    // The path only: the query may hold a token.
    std::fprintf(stderr, "http: unhandled fault while serving %s %s\n", request.method.c_str(),
                 request.path.c_str());
    if (!writer.upgraded()) {
      if (writer.Status() != 0) {
        handler_place.Release();
        net::post(io, [this, conn] { Close(conn); });
        return;
      }
      writer.WriteHeader(500);
    }
  }
  // A socket ends here however its handler ended.
  if (writer.upgraded()) {
    FinishWebSocket(conn);
    writer.ReleaseWebSocketPlace();
    net::post(io, [this, conn] { Close(conn); });
    return;
  }
  std::shared_ptr<Answer> answer;
  try {
    answer = writer.TakeAnswer();
  } catch (const std::bad_alloc&) {
    answer = PlainAnswer(http::status::internal_server_error, "out of memory");
  }
  if (!admitted) answer->response.keep_alive(false);
  const bool head_only = message.method() == http::verb::head;
  handler_place.Release();
  // Most answers fit in the socket's buffer: written here, they reach the
  // client without waiting for the I/O thread's turn.
  if (!head_only && WriteWithoutWaiting(conn, *answer)) {
    net::post(io, [this, conn, answer = std::move(answer)] { AfterAnswer(conn, *answer); });
    return;
  }
  net::post(io, [this, conn, answer = std::move(answer), head_only] {
    WriteAnswer(conn, answer, head_only);
  });
}

bool HttpServer::Impl::WriteWithoutWaiting(const std::shared_ptr<Connection>& conn, Answer& answer) {
  base::MutexLock lock(conn->mu);
  beast::error_code ec;
  conn->socket.non_blocking(true, ec);
  if (ec) return false;
  // Stops where the socket would block; the serializer keeps its place for
  // the I/O thread to write the rest.
  http::write(conn->socket, answer.serializer, ec);
  beast::error_code ignored;
  conn->socket.non_blocking(false, ignored);
  return !ec && answer.serializer.is_done();
}

void HttpServer::Impl::WriteAnswer(const std::shared_ptr<Connection>& conn,
                                   std::shared_ptr<Answer> answer, bool head_only) {
  SetDeadline(conn, options.write_timeout);
  auto written = [this, conn, answer](beast::error_code ec, size_t) {
    if (ec) {
      Close(conn);
      return;
    }
    AfterAnswer(conn, *answer);
  };
  if (head_only) {
    http::async_write_header(conn->socket, answer->serializer, std::move(written));
  } else {
    http::async_write(conn->socket, answer->serializer, std::move(written));
  }
}

void HttpServer::Impl::AfterAnswer(const std::shared_ptr<Connection>& conn, const Answer& answer) {
  ClearDeadline(conn);
  if (!answer.response.keep_alive() || Stopping()) {
    Linger(conn);
    return;
  }
  conn->first_request = false;
  WaitForRequest(conn);
}

void HttpServer::Impl::AnswerAndClose(const std::shared_ptr<Connection>& conn, http::status status,
                                      std::string text) {
  auto answer = PlainAnswer(status, std::move(text));
  SetDeadline(conn, options.write_timeout);
  http::async_write(conn->socket, answer->serializer, [this, conn, answer](beast::error_code ec, size_t) {
    if (ec) {
      Close(conn);
      return;
    }
    Linger(conn);
  });
}

// Ends sending, then discards what the client still sends until it closes or
// the linger time is over: closing with unread data would reset the
// connection and could destroy the answer before the client reads it.
void HttpServer::Impl::Linger(const std::shared_ptr<Connection>& conn) {
  beast::error_code ec;
  conn->socket.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) {
    Close(conn);
    return;
  }
  SetDeadline(conn, std::chrono::duration_cast<std::chrono::milliseconds>(kLingerTime));
  conn->buffer.clear();
  Discard(conn);
}

void HttpServer::Impl::Discard(const std::shared_ptr<Connection>& conn) {
  conn->socket.async_read_some(conn->buffer.prepare(std::min(kDiscardChunk, conn->buffer.max_size())),
                               [this, conn](beast::error_code ec, size_t) {
                                 if (ec) {
                                   Close(conn);
                                   return;
                                 }
                                 Discard(conn);
                               });
}

// The handler has returned: a socket it left open is closed normally, and the
// request's thread ends only once the socket is gone.
void HttpServer::Impl::FinishWebSocket(const std::shared_ptr<Connection>& conn) {
  std::shared_ptr<BeastWebSocket> ws;
  {
    base::MutexLock lock(conn->mu);
    ws = conn->websocket;
  }
  if (!ws) return;
  ws->Close(websocketutil::kCloseNormal, "");
  if (!ws->Closed()->WaitFor(std::chrono::seconds(3))) ws->Drop();
  ws->Closed()->WaitFor(std::chrono::seconds(1));
  base::MutexLock lock(conn->mu);
  conn->websocket.reset();
}

}  // namespace zorv::server
