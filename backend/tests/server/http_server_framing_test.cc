// Requests whose head is malformed or whose body cannot be delimited, sent
// as raw bytes to the Beast server in-process: each gets a plain-text
// answer and then the close, and nothing after such a head is read as a
// request of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "server/loopback_server.h"
#include "support/raw_connection.h"

namespace zorv::server {
namespace {

using testsupport::RawConnection;
using namespace std::chrono_literals;

// Bounds the waits of a test that fails; no test relies on it passing.
constexpr auto kFramingPatience = 20s;

// All the bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the terminating NUL of the literal, hence N - 1: "a\0b" has N = 4 and gives 3 bytes.
  // A std::string made from the bare pointer would stop at the first NUL.
  return std::string(text, N - 1);
}

// Runs a server in the test process for each test. Its handler counts the requests that get
// through and echoes how they were understood, so a test can tell a request that was refused early
// from one that was handled.
class HttpServerFramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The answer names the method, the path and the size of the decoded body, so a test can see
    // how the server delimited the request.
    base::Status started = server_.Start([this](httputil::ResponseWriter& w, httputil::Request& r) {
      ++handled_;
      w.Write(r.method + " " + r.path + " with " + std::to_string(r.body.size()) + " body bytes");
    });
    // A fatal failure in SetUp keeps the test body from running against a server that is not
    // there.
    ASSERT_TRUE(started.ok()) << started.error().message();
  }

  // Sends the bytes and reads everything until the server closes.
  struct Exchange {
    // Stays 0 when no connection was made.
    int status = 0;
    bool closed = false;
    std::string received;
  };
  // Each call opens a connection of its own, so nothing left over from one request can reach the
  // next.
  Exchange Send(const std::string& bytes) {
    Exchange out;
    auto conn = RawConnection::Open(server_.port());
    EXPECT_TRUE(conn.ok()) << conn.error().message();
    // ASSERT macros work only in functions returning void, so a failed connection is reported
    // above and an empty Exchange returned.
    if (!conn.ok()) return out;
    EXPECT_TRUE((*conn)->Send(bytes));
    out.status = (*conn)->ReadStatus(kFramingPatience);
    // The close has to come before received() is read: only then is it certain that no second
    // answer will follow, which CountAnswers relies on.
    out.closed = (*conn)->WaitClosed(kFramingPatience);
    out.received = (*conn)->received();
    return out;
  }

  // Status lines: "HTTP/1.1 " at the start of what came, or of a line.
  static size_t CountAnswers(const std::string& received) {
    size_t count = 0;
    for (size_t at = received.find("HTTP/1."); at != std::string::npos; at = received.find("HTTP/1.", at + 1)) {
      // The position matters because a body may mention the protocol too: in "Transfer-Encoding in
      // an HTTP/1.0 request" a space comes before the match, so it is not counted. Testing for 0
      // first keeps at - 1 from wrapping around.
      if (at == 0 || received[at - 1] == '\n') ++count;
    }
    return count;
  }

  LoopbackServer server_;
  // Atomic because the handler runs on the server's threads while the test reads the count on its
  // own.
  std::atomic<int> handled_{0};
};

// Each case must be refused before the handler runs. Most are heads that two parsers could read
// differently, such as two lengths or a length beside a transfer coding, and here even two equal
// lengths are refused.
TEST_F(HttpServerFramingTest, MalformedHeadsAnswer400WithTheirReasonAndClose) {
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* reason;
  };
  // Ends without the blank line, so that each case can add its own fields and then close the head.
  const std::string post = "POST /upload HTTP/1.1\r\nHost: x\r\n";
  // Where Content-Length and chunked meet, the reason names whichever field comes second, because
  // that is the one that clashes with what was already read. The bytes after the heads are there
  // to show that none of them is taken for a new request.
  const Case cases[] = {
      {"chunked, then Content-Length", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400,
       "invalid Content-Length"},
      {"Content-Length, then chunked", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
       "invalid Transfer-Encoding"},
      {"unknown coding with Content-Length", post + "Transfer-Encoding: xchunked\r\nContent-Length: 5\r\n\r\nhello",
       400, "Content-Length together with Transfer-Encoding"},
      {"two different Content-Length", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400,
       "more than one Content-Length"},
      {"two equal Content-Length", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400,
       "more than one Content-Length"},
      {"a list of Content-Length", post + "Content-Length: 5, 5\r\n\r\nhello", 400, "more than one Content-Length"},
      {"negative Content-Length", post + "Content-Length: -1\r\n\r\n", 400, "invalid Content-Length"},
      {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
       "invalid Transfer-Encoding"},
      {"chunked in HTTP/1.0", "POST /upload HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
       "Transfer-Encoding in an HTTP/1.0 request"},
      {"chunk size zz", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", 400,
       "malformed chunked body"},
      {"header without colon", "GET / HTTP/1.1\r\nHost: x\r\nNoColonHere\r\n\r\n", 400, "malformed header field"},
      {"space before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400, "malformed header field"},
      {"NUL in a header value", Bytes("GET / HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n"), 400,
       "invalid character in a header value"},
      {"NUL in a header name", Bytes("GET / HTTP/1.1\r\nHost: x\r\nX-\0A: b\r\n\r\n"), 400,
       "malformed header field"},
      {"control character in a header value", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\x01z\r\n\r\n", 400,
       "invalid character in a header value"},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 400, "unsupported HTTP version"},
      {"HTTP/9.9", "GET / HTTP/9.9\r\nHost: x\r\n\r\n", 400, "unsupported HTTP version"},
      {"no version", "GET /\r\nHost: x\r\n\r\n", 400, ""},
      {"bad method", "G(T / HTTP/1.1\r\nHost: x\r\n\r\n", 400, "malformed request method"},
  };
  for (const Case& c : cases) {
    const Exchange got = Send(c.request);
    EXPECT_EQ(got.status, c.status) << c.name << ": " << got.received;
    EXPECT_TRUE(got.closed) << c.name;
    EXPECT_NE(got.received.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << c.name;
    // The blank line in front ties the reason to the start of the body, so a match elsewhere in
    // the answer does not count.
    EXPECT_NE(got.received.find("\r\n\r\n" + std::string(c.reason)), std::string::npos) << c.name << ": " << got.received;
    // A second status line would mean that the bytes after the refused head had been parsed as a
    // request of their own.
    EXPECT_EQ(CountAnswers(got.received), 1u) << c.name << ": " << got.received;
  }
  // Covers all the cases at once, including the one whose head is valid and whose first chunk size
  // is not.
  EXPECT_EQ(handled_, 0);
}

TEST_F(HttpServerFramingTest, UnknownTransferCodingsAnswer501AndTheBodyIsNeverARequest) {
  // A complete request stands where the body would be. A server that ignored the unknown coding
  // and assumed an empty body would answer this as the next request and raise handled_.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  // A list that ends in chunked, such as "gzip, chunked", could be delimited, but the body would
  // still be compressed, so it is refused like the others.
  for (const char* coding : {"xchunked", "gzip", "gzip, chunked", "chunked, gzip", "identity"}) {
    const Exchange got =
        Send("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + std::string(coding) + "\r\n\r\n" + smuggled);
    EXPECT_EQ(got.status, 501) << coding << ": " << got.received;
    EXPECT_TRUE(got.closed) << coding;
    EXPECT_NE(got.received.find("unsupported transfer coding"), std::string::npos) << got.received;
    EXPECT_EQ(CountAnswers(got.received), 1u) << coding << ": " << got.received;
  }
  // An unknown coding in a second field is found as well.
  const Exchange split = Send("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled);
  // The answer is 501 for the unknown gzip and not the 400 that chunked given twice gets, even
  // though the last field is a plain chunked.
  EXPECT_EQ(split.status, 501) << split.received;
  EXPECT_EQ(CountAnswers(split.received), 1u) << split.received;
  EXPECT_EQ(handled_, 0);
}

// The counterpart to the refusals above: names of transfer codings ignore case, and spaces around
// the value do not belong to it.
TEST_F(HttpServerFramingTest, ChunkedInAnyCaseStillReadsItsBody) {
  for (const char* coding : {"chunked", "Chunked", " CHUNKED "}) {
    // Send waits for the server to close. A good request would leave the connection open for
    // another one, so this asks for the close.
    const Exchange got = Send("POST /upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: " +
                              std::string(coding) + "\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(got.status, 200) << coding << ": " << got.received;
    EXPECT_NE(got.received.find("POST /upload with 5 body bytes"), std::string::npos) << got.received;
  }
}

}  // namespace
}  // namespace zorv::server
