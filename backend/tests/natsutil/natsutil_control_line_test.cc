// The protocol-line limit: the lines the send path lets through are the ones
// a real nats-server takes, and the names that become subject tokens are
// limited so that the longest subject made of them fits.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <string>

#include "natsutil/connection.h"
#include "natsutil/control_line.h"
#include "support/connected_services.h"
#include "support/nats_server_suite.h"

namespace zorv::natsutil {
namespace {

using ControlLineServerTest = testsupport::NatsServerSuite;

// A client connection of the test's own; nats.c closes it for good when the
// server refuses a line.
ConnectionPtr Connect(const testsupport::NatsServer& server) {
  auto conn = Connection::Connect(testsupport::UserConnectOptions(server.url(), "app", "app-secret"));
  EXPECT_TRUE(conn.ok()) << conn.error().message();
  return conn.ok() ? *conn : nullptr;
}

// The line "PUB <subject> <reply> 0" reaches the server and the connection
// stays open.
bool ServerTakes(const testsupport::NatsServer& server, const std::string& subject, const std::string& reply) {
  ConnectionPtr conn = Connect(server);
  if (!conn) return false;
  natsStatus sent = natsConnection_PublishRequest(conn->raw(), subject.c_str(), reply.c_str(), "", 0);
  return sent == NATS_OK && natsConnection_FlushTimeout(conn->raw(), 5000) == NATS_OK && !conn->IsClosed();
}

TEST_F(ControlLineServerTest, TheLinesTheCheckLetsThroughAreTheOnesTheServerTakes) {
  const std::string reply = "_INBOX.reply";
  // "<subject> <reply> 0": the longest subject that fits, and one byte more.
  const size_t longest = kMaxControlLine - reply.size() - 3;
  for (size_t size : {longest, longest + 1}) {
    const std::string subject(size, 's');
    const bool fits = CheckPublishLine({subject, reply.size(), false, 0, 0}).ok();
    EXPECT_EQ(fits, size == longest) << size;
    EXPECT_EQ(ServerTakes(*server_, subject, reply), fits) << size;
  }
}

TEST(ControlLineTest, LinesAreMeasuredAsTheServerReadsThem) {
  struct Case {
    const char* name;
    PublishLine line;
    bool fits;
  };
  const std::string at_limit(kMaxControlLine - 2, 'a');  // "<subject> 0"
  const std::string over_limit(kMaxControlLine - 1, 'a');
  const std::string with_headers(kMaxControlLine - 11, 'a');  // "<subject> r 123 4567"
  const Case cases[] = {
      {"plain line at the limit", {at_limit, 0, false, 0, 0}, true},
      {"plain line one byte over", {over_limit, 0, false, 0, 0}, false},
      {"a larger size takes more digits", {at_limit, 0, false, 0, 10}, false},
      {"headers and reply at the limit", {with_headers, 1, true, 123, 4567}, true},
      {"headers and reply one byte over", {with_headers, 1, true, 1234, 4567}, false},
      {"a short subject", {"orders.new", 60, true, kUnknownSize, kUnknownSize}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckPublishLine(c.line).ok(), c.fits) << c.name;

  base::Status refused = CheckPublishLine({over_limit, 0, false, 0, 0});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is(base::ErrorKind::kInvalidArgument));
  EXPECT_EQ(refused.error().message(),
            "subject too long to send: the protocol line for \"" + std::string(48, 'a') +
                "...\" would take 4097 bytes, and the server takes at most 4096");

  // A request's reply is an inbox nats.c makes: "<prefix>.<22>.<22>".
  const size_t request_room = kMaxControlLine - (std::string("_INBOX").size() + 46) - 3;
  EXPECT_TRUE(CheckRequestLine(std::string(request_room, 'r'), "_INBOX").ok());
  EXPECT_FALSE(CheckRequestLine(std::string(request_room + 1, 'r'), "_INBOX").ok());
  EXPECT_FALSE(CheckRequestLine(std::string(request_room, 'r'), "_INBOX.longer").ok());
}

TEST(ControlLineTest, NamesFitTheRoomTheirSubjectsLeave) {
  using K = NameKind;
  struct Case {
    const char* name;
    std::vector<SubjectName> names;
    size_t longest;  // of the last name
  };
  const std::string one = "b";
  const Case cases[] = {
      {"stream", {{K::kStream, ""}}, kNameRoom},
      {"consumer of a stream", {{K::kStream, one}, {K::kConsumer, ""}}, kNameRoom - 1},
      {"bucket, twice in a key's subject", {{K::kBucket, ""}}, kNameRoom / 2},
      {"key of a bucket", {{K::kBucket, one}, {K::kKey, ""}}, kNameRoom - 2},
      {"object store, twice in an object's subject", {{K::kObjectStore, ""}}, kNameRoom / 2},
      {"object, base64-encoded", {{K::kObjectStore, one}, {K::kObject, ""}}, (kNameRoom - 2) / 4 * 3},
      {"service", {{K::kService, ""}}, kNameRoom},
      {"server ID", {{K::kServerId, ""}}, kNameRoom},
  };
  for (const Case& c : cases) {
    for (size_t size : {c.longest, c.longest + 1}) {
      std::vector<SubjectName> names = c.names;
      const std::string value(size, 'n');
      names.back().value = value;
      EXPECT_EQ(CheckNamesFit(std::span<const SubjectName>(names)).ok(), size == c.longest) << c.name << " " << size;
    }
  }
  EXPECT_EQ(kNameRoom, 3872u);

  base::Status refused = CheckNamesFit({{K::kStream, "s"}, {K::kConsumer, std::string(5000, 'c')}});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is(base::ErrorKind::kInvalidArgument));
  EXPECT_EQ(refused.error().message(),
            "consumer name is too long (5000 bytes): the subjects it goes into must fit the server's 4096-byte "
            "protocol line, which leaves at most 3871 bytes for it");
  // Names before the last one that take all the room leave none.
  base::Status no_room = CheckNamesFit({{K::kBucket, std::string(2000, 'b')}, {K::kKey, "k"}});
  ASSERT_FALSE(no_room.ok());
  EXPECT_NE(no_room.error().message().find("key is too long (1 bytes)"), std::string::npos);
  EXPECT_NE(no_room.error().message().find("leaves at most 0 bytes"), std::string::npos);
}

}  // namespace
}  // namespace zorv::natsutil
