// The WebSocket of an accepted upgrade, over Boost.Beast. Every operation on
// the Beast stream runs on the stream's strand (on the server's I/O thread);
// the public methods post work there and wait for it, so any thread may call
// them. A read is always in progress while the connection is open, so pings
// and the close handshake are answered whether or not a caller reads;
// arriving messages wait in a small queue for Read.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "base/channel.h"
#include "base/mutex.h"
#include "websocketutil/websocket.h"

namespace zorv::server {

class BeastWebSocket : public websocketutil::WebSocket,
                       public std::enable_shared_from_this<BeastWebSocket> {
 public:
  using Stream = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

  // Takes a stream whose handshake is done.
  BeastWebSocket(Stream stream, size_t read_limit);
  ~BeastWebSocket() override;

  // Starts the background read. Call once, right after construction.
  void Start();

  base::Result<websocketutil::Message> Read(const base::ContextPtr& ctx) override;
  base::Status WriteText(std::string_view data, std::chrono::milliseconds timeout) override;
  base::Status Ping(std::chrono::milliseconds timeout) override;
  void Close(int code, std::string_view reason) override;
  base::ContextPtr Closed() const override { return closed_; }

  // Ends the TCP connection at once, without a close handshake.
  void Drop();

 private:
  struct Outgoing;

  void ReadNext();
  void OnRead(boost::beast::error_code ec, size_t bytes);
  void OnControlFrame(boost::beast::websocket::frame_type kind, std::string_view payload);
  // Queue of writes (text messages) and queue of control operations (pings,
  // the close); each runs one operation at a time on the strand.
  void Enqueue(std::shared_ptr<Outgoing> op);
  void RunNextWrite();
  void RunNextControl();
  void Finish(const std::shared_ptr<Outgoing>& op, boost::beast::error_code ec);
  // Waits for op; false on time-out.
  bool WaitFor(const std::shared_ptr<Outgoing>& op, std::chrono::milliseconds timeout) EXCLUDES(mu_);
  void MarkEnded(std::string why) EXCLUDES(mu_);

  Stream stream_;
  boost::beast::flat_buffer buffer_;

  // Strand-only state.
  std::deque<std::shared_ptr<Outgoing>> writes_;
  std::deque<std::shared_ptr<Outgoing>> controls_;
  bool writing_ = false;
  bool controlling_ = false;
  bool reading_ = false;

  // Arrived messages; closed when the connection ends.
  base::Channel<websocketutil::Message> inbox_;

  // Shared state. mu_ also guards the done and error of every Outgoing.
  base::Mutex mu_;
  base::CondVar cv_;  // an Outgoing is done, a pong came or the connection ended
  bool read_paused_ GUARDED_BY(mu_) = false;
  std::optional<std::string> ended_ GUARDED_BY(mu_);  // why the connection ended
  bool close_sent_ GUARDED_BY(mu_) = false;
  uint64_t next_ping_ GUARDED_BY(mu_) = 0;
  uint64_t last_pong_ GUARDED_BY(mu_) = 0;

  base::ContextPtr closed_;
};

}  // namespace zorv::server
