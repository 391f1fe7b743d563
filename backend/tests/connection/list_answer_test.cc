#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connection/dto.h"
#include "connection/list_answer.h"
#include "httputil/json_text.h"

namespace zorv::connection {
namespace {

Connection Record(const std::string& id, const std::string& name) {
  Connection c;
  c.id = id;
  c.name = name;
  c.work_connection.url = "nats://127.0.0.1:4222";
  c.work_connection.authentication_type = "token";
  c.work_connection.stored_secrets = ConnectionDetails::StoredSecrets{false, true, false};
  return c;
}

// The kept parts never make the answer differ from encoding the list anew.
TEST(ConnectionListAnswerTest, EqualsTheFreshlyEncodedListWhileRecordsChange) {
  ConnectionListAnswer answer;
  auto expect_fresh = [&](const std::vector<Connection>& records, const char* step) {
    std::vector<const Connection*> order;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& record : records) {
      order.push_back(&record);
      list.push_back(ConnectionToDTO(record));
    }
    auto text = answer.Text(order);
    ASSERT_TRUE(text.ok()) << step;
    EXPECT_EQ(*text, *httputil::EncodeJsonText(list, false)) << step;
  };
  Connection a = Record("a", "alpha \xE2\x80\xA8 <&>");
  Connection b = Record("b", "beta");
  expect_fresh({}, "empty");
  expect_fresh({a, b}, "first");
  expect_fresh({a, b}, "again");
  a.valid = a.work_connection.valid = true;
  expect_fresh({a, b}, "judged anew");
  b.name = "renamed";
  b.work_connection.non_valid_reason = "token for work connection not defined";
  expect_fresh({b, a}, "changed and reordered");
  expect_fresh({b}, "one deleted");
  expect_fresh({a, b}, "back again");
  Connection damaged;
  damaged.id = "a";
  damaged.load_error = "cannot read stored connection";
  expect_fresh({a, damaged, b}, "same id twice");
}

}  // namespace
}  // namespace zorv::connection
