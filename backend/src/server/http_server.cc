#include "server/http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "httputil/recoverer.h"
#include "server/beast_websocket.h"
#include "server/content_type.h"

namespace zorv::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr uint64_t kBodyLimit = 64ull << 20;
constexpr uint32_t kHeaderLimit = 64u << 10;

std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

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
  r.body = message.body();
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

// One accepted TCP connection.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  std::mutex mu;  // guards socket's handle against Stop while it is moved
  tcp::socket socket;
  tcp::endpoint remote;
  std::thread thread;
  bool finished = false;
  std::shared_ptr<BeastWebSocket> websocket;
};

}  // namespace

struct HttpServer::Impl {
  net::io_context io;  // runs the WebSocket operations
  net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
  std::thread io_thread;
  tcp::acceptor acceptor{io};
  uint16_t port = 0;
  httputil::Handler handler;
  base::ContextPtr ctx = base::Context::WithCancel(base::Context::Background());

  std::mutex mu;
  bool stopping = false;
  std::list<std::shared_ptr<Connection>> connections;

  void ServeConnection(const std::shared_ptr<Connection>& conn);
  // Answers one request; false when the connection must end afterwards.
  bool ServeRequest(const std::shared_ptr<Connection>& conn, beast::flat_buffer& buffer);
  void FinishWebSocket(const std::shared_ptr<Connection>& conn);
  void JoinFinished();
};

// The buffered answer of one request.
class BufferedWriter : public httputil::ResponseWriter {
 public:
  BufferedWriter(std::shared_ptr<Connection> conn, net::io_context& io,
                 const http::request<http::string_body>& message)
      : conn_(std::move(conn)), io_(io), message_(message) {}

  httputil::Headers& Header() override { return headers_; }
  void WriteHeader(int status) override {
    if (status_ == 0) status_ = status;
  }
  void Write(std::string_view data) override {
    if (status_ == 0) status_ = 200;
    if (upgraded_) return;
    body_.append(data);
  }
  int Status() const override { return status_; }
  size_t BytesWritten() const override { return body_.size(); }

  base::Result<std::shared_ptr<websocketutil::WebSocket>> AcceptWebSocket(
      const httputil::Request& request, const httputil::WebSocketAcceptOptions& options) override;

  bool upgraded() const { return upgraded_; }
  http::response<http::string_body> TakeResponse();

 private:
  std::shared_ptr<Connection> conn_;
  net::io_context& io_;
  const http::request<http::string_body>& message_;
  httputil::Headers headers_;
  int status_ = 0;
  std::string body_;
  bool upgraded_ = false;
};

base::Result<std::shared_ptr<websocketutil::WebSocket>> BufferedWriter::AcceptWebSocket(
    const httputil::Request& request, const httputil::WebSocketAcceptOptions& options) {
  if (status_ != 0) return base::Error("failed to accept WebSocket: answer already written");
  if (auto problem = UpgradeProblem(message_)) {
    headers_.Set("Content-Type", "text/plain; charset=utf-8");
    headers_.Set("X-Content-Type-Options", "nosniff");
    if (problem->first == 400) headers_.Set("Sec-WebSocket-Version", "13");
    WriteHeader(problem->first);
    Write(problem->second + "\n");
    return base::Error("failed to accept WebSocket: " + problem->second);
  }
  tcp::socket socket(io_);
  {
    std::lock_guard lock(conn_->mu);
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
    std::lock_guard lock(conn_->mu);
    conn_->websocket = ws;
  }
  upgraded_ = true;
  status_ = 101;
  return std::shared_ptr<websocketutil::WebSocket>(ws);
}

http::response<http::string_body> BufferedWriter::TakeResponse() {
  const int status = status_ == 0 ? 200 : status_;
  http::response<http::string_body> res{static_cast<http::status>(status), message_.version()};
  if (!body_.empty() && !headers_.Has("Content-Type")) {
    headers_.Set("Content-Type", std::string(DetectContentType(body_)));
  }
  for (const auto& [name, value] : headers_.entries()) res.insert(name, value);
  if (!headers_.Has("Date")) res.set(http::field::date, HttpDate());
  const bool bodyless = status == 204 || status == 304 || (status >= 100 && status < 200);
  if (!bodyless) res.body() = std::move(body_);
  res.keep_alive(message_.keep_alive());
  res.prepare_payload();
  return res;
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { Stop(); }

base::Result<std::unique_ptr<HttpServer>> HttpServer::Listen(const std::string& host, uint16_t port,
                                                              httputil::Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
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
  impl->io_thread = std::thread([io = &impl->io] { io->run(); });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

base::Result<std::unique_ptr<HttpServer>> HttpServer::Adopt(int listening_fd, const std::string& host,
                                                             uint16_t port, httputil::Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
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
  impl->io_thread = std::thread([io = &impl->io] { io->run(); });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

uint16_t HttpServer::port() const { return impl_->port; }

base::Status HttpServer::Serve() {
  Impl& s = *impl_;
  auto backoff = std::chrono::milliseconds(0);
  while (true) {
    beast::error_code ec;
    tcp::socket socket = s.acceptor.accept(net::make_strand(s.io), ec);
    s.JoinFinished();
    std::unique_lock lock(s.mu);
    if (s.stopping) {
      // Closed here, not in Stop: this thread may still be using it.
      s.acceptor.close(ec);
      return base::Ok();
    }
    if (ec == net::error::connection_aborted || ec == net::error::interrupted) continue;
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
        ec == net::error::no_memory) {
      // Out of resources for now: wait a little instead of giving up serving.
      lock.unlock();
      backoff = std::min(std::max(backoff * 2, std::chrono::milliseconds(5)), std::chrono::milliseconds(1000));
      std::this_thread::sleep_for(backoff);
      continue;
    }
    if (ec) return base::Error("accept: " + ec.message());
    backoff = std::chrono::milliseconds(0);
    auto conn = std::make_shared<Connection>(std::move(socket));
    conn->remote = conn->socket.remote_endpoint(ec);
    s.connections.push_back(conn);
    conn->thread = std::thread([&s, conn] { s.ServeConnection(conn); });
  }
}

void HttpServer::Stop() {
  Impl& s = *impl_;
  std::list<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard lock(s.mu);
    if (!s.stopping) {
      s.stopping = true;
      // Wakes a blocked accept.
      ::shutdown(s.acceptor.native_handle(), SHUT_RDWR);
    }
    connections = s.connections;
  }
  s.ctx->Cancel();
  for (const auto& conn : connections) {
    std::lock_guard lock(conn->mu);
    if (conn->socket.is_open()) ::shutdown(conn->socket.native_handle(), SHUT_RDWR);
    if (conn->websocket) conn->websocket->Drop();
  }
  // Threads are moved out under the lock, so Serve's reaping and Stop never
  // join the same thread.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(s.mu);
    for (const auto& conn : s.connections) threads.push_back(std::move(conn->thread));
    s.connections.clear();
  }
  for (std::thread& thread : threads) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
  s.work.reset();
  if (s.io_thread.joinable()) {
    s.io.stop();
    s.io_thread.join();
  }
}

void HttpServer::Impl::JoinFinished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu);
    for (auto it = connections.begin(); it != connections.end();) {
      if ((*it)->finished) {
        done.push_back(std::move((*it)->thread));
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& thread : done) {
    if (thread.joinable()) thread.join();
  }
}

void HttpServer::Impl::ServeConnection(const std::shared_ptr<Connection>& conn) {
  beast::flat_buffer buffer;
  while (!ctx->Done() && ServeRequest(conn, buffer)) {
  }
  {
    std::lock_guard lock(conn->mu);
    beast::error_code ignored;
    if (conn->socket.is_open()) {
      conn->socket.shutdown(tcp::socket::shutdown_send, ignored);
      conn->socket.close(ignored);
    }
    conn->websocket.reset();
  }
  std::lock_guard lock(mu);
  conn->finished = true;
}

bool HttpServer::Impl::ServeRequest(const std::shared_ptr<Connection>& conn,
                                    beast::flat_buffer& buffer) {
  http::request_parser<http::string_body> parser;
  parser.body_limit(kBodyLimit);
  parser.header_limit(kHeaderLimit);
  beast::error_code ec;
  http::read_header(conn->socket, buffer, parser, ec);
  if (ec) return false;
  if (parser.get()[http::field::expect] == "100-continue") {
    http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
    http::write(conn->socket, go_on, ec);
    if (ec) return false;
  }
  if (!parser.is_done()) http::read(conn->socket, buffer, parser, ec);
  if (ec) {
    if (ec == http::error::body_limit) {
      http::response<http::string_body> res{http::status::payload_too_large, 11};
      res.set(http::field::content_type, "text/plain; charset=utf-8");
      res.body() = "request body too large\n";
      res.keep_alive(false);
      res.prepare_payload();
      http::write(conn->socket, res, ec);
    }
    return false;
  }
  const http::request<http::string_body>& message = parser.get();
  httputil::Request request = ToRequest(message, conn->remote);
  request.ctx = ctx;
  BufferedWriter writer(conn, io, message);
  try {
    handler(writer, request);
  } catch (const httputil::AbortResponse&) {
    return false;
  } catch (...) {
    std::fprintf(stderr, "http: unhandled fault while serving %s %s\n", request.method.c_str(),
                 request.target.c_str());
    if (writer.Status() != 0) return false;
    writer.WriteHeader(500);
  }
  if (writer.upgraded()) {
    FinishWebSocket(conn);
    return false;
  }
  http::response<http::string_body> res = writer.TakeResponse();
  if (message.method() == http::verb::head) {
    http::response_serializer<http::string_body> serializer(res);
    http::write_header(conn->socket, serializer, ec);
  } else {
    http::write(conn->socket, res, ec);
  }
  return !ec && res.keep_alive();
}

// The handler has returned: a socket it left open is closed normally, and the
// connection's thread ends only once the socket is gone.
void HttpServer::Impl::FinishWebSocket(const std::shared_ptr<Connection>& conn) {
  std::shared_ptr<BeastWebSocket> ws;
  {
    std::lock_guard lock(conn->mu);
    ws = conn->websocket;
  }
  if (!ws) return;
  ws->Close(websocketutil::kCloseNormal, "");
  if (!ws->Closed()->WaitFor(std::chrono::seconds(3))) ws->Drop();
  ws->Closed()->WaitFor(std::chrono::seconds(1));
}

}  // namespace zorv::server
