// GET requests over one HTTP/1.1 connection that stays open between them, as
// the web UI's browser sends them (opened again should the server close it).
#ifndef ZORV_BENCH_KEPT_ALIVE_CLIENT_H_
#define ZORV_BENCH_KEPT_ALIVE_CLIENT_H_

#include <cstdint>
#include <memory>
#include <string>

namespace zorv::bench {

class KeptAliveClient {
 public:
  struct Answer {
    int status = 0;
    std::string body;
    std::string duration;  // the X-Duration header
  };

  explicit KeptAliveClient(uint16_t port);
  ~KeptAliveClient();
  KeptAliveClient(const KeptAliveClient&) = delete;
  KeptAliveClient& operator=(const KeptAliveClient&) = delete;

  // The answer to GET target; ends the program when the exchange fails.
  Answer Get(const std::string& target);

 private:
  struct Connection;
  const uint16_t port_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace zorv::bench

#endif  // ZORV_BENCH_KEPT_ALIVE_CLIENT_H_
