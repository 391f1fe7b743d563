// Connection::Connect against a scripted NATS server that hands out chosen
// nonces. (A real nats-server draws its nonces at random, so it cannot show
// the one nonce in 256 whose signature nats.c fails to send.)
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "natsutil/connection.h"
#include "natsutil/nkey.h"
#include "platform/env.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"
#include "support/thread_limit.h"

namespace zorv::natsutil {
namespace {

// A nonce whose signature by key starts with a zero byte when zero_first is
// true, and one whose signature does not otherwise.
std::string NonceSignedWithZeroFirst(const NKeyPair& key, bool zero_first) {
  for (int i = 0;; ++i) {
    std::string nonce = "nonce" + std::to_string(i);
    if (((*key.Sign(nonce))[0] == '\0') == zero_first) return nonce;
  }
}

// Accepts connects one after another: the n-th is offered nonces[n] (the
// last one again for later connects) and refused with an authorization
// violation when its CONNECT carries no signature or the password "wrong".
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> nonces)
      : listener_(std::move(testsupport::LoopbackListener::Open().value())), nonces_(std::move(nonces)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    shutdown(listener_->fd(), SHUT_RDWR);
    thread_.join();
  }

  std::string url() const { return "nats://127.0.0.1:" + std::to_string(listener_->port()); }
  // The CONNECT lines received so far.
  std::vector<nlohmann::json> connects() {
    base::MutexLock lock(mu_);
    return connects_;
  }

 private:
  void Serve() {
    for (size_t served = 0;; ++served) {
      const int fd = accept(listener_->fd(), nullptr, nullptr);
      if (fd < 0) return;
      Answer(fd, nonces_[std::min(served, nonces_.size() - 1)]);
      close(fd);
    }
  }

  void Answer(int fd, const std::string& nonce) {
    const nlohmann::json info = {{"server_id", "scripted"}, {"version", "2.9.10"}, {"proto", 1},
                                 {"headers", true},         {"max_payload", 1048576},
                                 {"auth_required", true},   {"nonce", nonce}};
    Send(fd, "INFO " + info.dump() + "\r\n");
    std::string line;
    if (!ReadLine(fd, &line) || line.rfind("CONNECT ", 0) != 0) return;
    const nlohmann::json connect = nlohmann::json::parse(line.substr(8), nullptr, false);
    if (!connect.is_object()) return;
    {
      base::MutexLock lock(mu_);
      connects_.push_back(connect);
    }
    const std::string password = connect.value("pass", "");
    const bool authenticated = password.empty() ? !connect.value("sig", "").empty() : password != "wrong";
    if (!authenticated) {
      Send(fd, "-ERR 'Authorization Violation'\r\n");
      return;
    }
    // Answers the client's pings, the first one included, until it goes.
    while (ReadLine(fd, &line)) {
      if (line == "PING") Send(fd, "PONG\r\n");
    }
  }

  static void Send(int fd, const std::string& data) { (void)!write(fd, data.data(), data.size()); }

  // One line without its CRLF; false once the peer has gone.
  static bool ReadLine(int fd, std::string* line) {
    line->clear();
    char c = 0;
    while (read(fd, &c, 1) == 1) {
      if (c == '\n') return true;
      if (c != '\r') line->push_back(c);
    }
    return false;
  }

  std::unique_ptr<testsupport::LoopbackListener> listener_;
  const std::vector<std::string> nonces_;
  base::Mutex mu_;
  std::vector<nlohmann::json> connects_ GUARDED_BY(mu_);
  std::thread thread_;
};

ConnectOptions Options(const std::string& url) {
  ConnectOptions options;
  options.url = url;
  options.max_reconnect = 0;
  return options;
}

TEST(ConnectTest, SignedConnectsTryAgainWhenTheSignatureWentMissing) {
  auto key = NKeyPair::CreateUser(platform::Env::Default());
  ASSERT_TRUE(key.ok());
  const std::string lost = NonceSignedWithZeroFirst(*key, true);
  const std::string kept = NonceSignedWithZeroFirst(*key, false);
  testsupport::TempDir dir;
  const std::string creds = dir.Join("user.creds");
  {
    std::FILE* file = std::fopen(creds.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file,
                 "-----BEGIN NATS USER JWT-----\neyJ0eXAiOiJKV1QifQ.e30.c2ln\n------END NATS USER JWT------\n\n"
                 "-----BEGIN USER NKEY SEED-----\n%s\n------END USER NKEY SEED------\n",
                 key->Seed().c_str());
    std::fclose(file);
  }

  struct Case {
    const char* name;
    void (*authenticate)(ConnectOptions&, const std::string& seed, const std::string& creds);
  };
  const Case cases[] = {
      {"nkey seed", [](ConnectOptions& o, const std::string& seed, const std::string&) { o.nkey_seed = seed; }},
      {"credentials file",
       [](ConnectOptions& o, const std::string&, const std::string& file) { o.creds_file = file; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({lost, lost, kept});
    ConnectOptions options = Options(server.url());
    c.authenticate(options, key->Seed(), creds);
    auto conn = Connection::Connect(options);
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    (*conn)->Close();
    const std::vector<nlohmann::json> connects = server.connects();
    ASSERT_EQ(connects.size(), 3u);
    EXPECT_FALSE(connects[0].contains("sig"));  // what nats.c sends for such a nonce
    EXPECT_FALSE(connects[1].contains("sig"));
    EXPECT_FALSE(connects[2].value("sig", "").empty());
  }
}

TEST(ConnectTest, RefusedConnectsEndAfterTheirLastAttempt) {
  auto key = NKeyPair::CreateUser(platform::Env::Default());
  ASSERT_TRUE(key.ok());
  {
    ScriptedServer server({NonceSignedWithZeroFirst(*key, true)});
    ConnectOptions options = Options(server.url());
    options.nkey_seed = key->Seed();
    auto conn = Connection::Connect(options);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error().message(), "Authorization Violation");
    EXPECT_EQ(server.connects().size(), 4u);
  }
  {
    // A password is sent as it is: one refusal is the answer.
    ScriptedServer server({"nonce"});
    ConnectOptions options = Options(server.url());
    options.has_user_password = true;
    options.user = "app";
    options.password = "wrong";
    auto conn = Connection::Connect(options);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(server.connects().size(), 1u);
  }
}

// Only for a child process that ends soon after.
void ReachThreadLimit() {
  if (!testsupport::TryReachThreadLimit()) {
    std::fprintf(stderr, "cannot limit threads\n");
    std::_Exit(2);
  }
}

// Prints what the connect answered, and whether as the backend's own
// trouble, for the parent to read, and ends.
[[noreturn]] void Report(const base::Result<ConnectionPtr>& conn) {
  if (conn.ok()) {
    std::fprintf(stderr, "connect: connected\n");
  } else {
    std::fprintf(stderr, "connect: %s (%s)\n", conn.error().message().c_str(),
                 conn.error().Is(base::ErrorKind::kUnavailable) ? "unavailable" : "other kind");
  }
  std::fflush(stderr);
  std::_Exit(0);
}

// A process at its thread limit, in a child of its own. nats.c's library
// runs already (the program started it before its first test, as the
// backend does), so a connect fails where it starts its connection's
// threads, and says so with the system's reason rather than nats.c's
// "System Error", as trouble of the process itself.
TEST(ConnectTest, AtTheThreadLimitAConnectSaysWhatCouldNotStart) {
  if (!testsupport::CanReachThreadLimit()) GTEST_SKIP() << "this system does not let a process limit its threads";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScriptedServer server({"nonce"});
        ConnectOptions options = Options(server.url());
        options.has_user_password = true;
        options.user = "app";
        options.password = "app-secret";
        ReachThreadLimit();
        Report(Connection::Connect(options));
      },
      testing::ExitedWithCode(0),
      "connect: cannot start a thread: Resource temporarily unavailable \\(unavailable\\)");
}

}  // namespace
}  // namespace zorv::natsutil
