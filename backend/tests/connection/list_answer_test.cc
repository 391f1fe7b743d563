#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connection/dto.h"
#include "connection/list_answer.h"
#include "httputil/json_text.h"

namespace zorv::connection {
namespace {

using Entry = std::shared_ptr<const ConnectionList::Entry>;

Entry Record(const std::string& id, const std::string& name) {
  Connection c;
  c.id = id;
  c.name = name;
  c.work_connection.url = "nats://127.0.0.1:4222";
  c.work_connection.authentication_type = "token";
  c.work_connection.stored_secrets = ConnectionDetails::StoredSecrets{false, true, false};
  return std::make_shared<const ConnectionList::Entry>(ConnectionList::Entry{"connection:" + id, c});
}

Entry Renamed(const Entry& entry, const std::string& name) {
  ConnectionList::Entry changed = *entry;
  changed.record.name = name;
  return std::make_shared<const ConnectionList::Entry>(std::move(changed));
}

// The answer as written without anything kept: by name, stable over key order.
std::string FreshBody(const ConnectionList& list, const ConnectionListAnswer::JudgeFn& judge) {
  std::vector<Connection> judged;
  for (size_t i = 0; i < list.size(); ++i) {
    judged.push_back(list[i]);
    ApplyJudgement(judge(list[i]), judged.back());
  }
  std::stable_sort(judged.begin(), judged.end(),
                   [](const Connection& a, const Connection& b) { return a.name < b.name; });
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& record : judged) array.push_back(ConnectionToDTO(record));
  return *httputil::EncodeJsonText(array, false) + "\n";
}

class ListAnswerTest : public ::testing::Test {
 protected:
  // Judges by a table of reasons: a record named there is not valid.
  ConnectionJudgement Judge(const Connection& record) {
    ConnectionJudgement judged;
    auto reason = reasons_.find(record.id);
    judged.work.valid = judged.valid = reason == reasons_.end();
    if (!judged.valid) judged.work.non_valid_reason = reason->second;
    return judged;
  }

  std::shared_ptr<const std::string> Expect(const std::vector<Entry>& entries, const char* step) {
    auto list = std::make_shared<const ConnectionList>(entries);
    ConnectionListAnswer::JudgeFn judge = [this](const Connection& c) { return Judge(c); };
    auto body = answer_.Body(list, judge);
    EXPECT_TRUE(body.ok()) << step;
    if (!body.ok()) return nullptr;
    EXPECT_EQ(**body, FreshBody(*list, judge)) << step;
    return *body;
  }

  ConnectionListAnswer answer_;
  std::map<std::string, std::string> reasons_;
};

// The kept parts never make the answer differ from encoding the list anew.
TEST_F(ListAnswerTest, EqualsTheFreshlyEncodedListWhileRecordsChange) {
  Entry a = Record("a", "zulu \xE2\x80\xA8 <&>");
  Entry b = Record("b", "beta");
  Entry c = Record("c", "beta");
  Expect({}, "empty");
  auto first = Expect({a, b, c}, "first");
  auto again = Expect({a, b, c}, "again, a new list of the same records");
  EXPECT_EQ(first, again) << "the body is shared while nothing changed";
  reasons_["a"] = "token for work connection not defined";
  auto judged = Expect({a, b, c}, "judged anew");
  EXPECT_NE(judged, again);
  Entry renamed = Renamed(b, "alpha");
  Expect({a, renamed, c}, "one renamed, which moves it to the front");
  Expect({a, c}, "one deleted");
  reasons_.clear();
  Expect({a, b, c}, "back again, valid again");
  Connection damaged;
  damaged.id = "a";
  damaged.load_error = "cannot read stored connection";
  Entry twice = std::make_shared<const ConnectionList::Entry>(ConnectionList::Entry{"connection:a", damaged});
  Expect({a, twice, b, c}, "same id twice");
  Expect({twice, c}, "only the damaged one left");
}

}  // namespace
}  // namespace zorv::connection
