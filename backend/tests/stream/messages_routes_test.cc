// The message routes on the feature's router over a real nats-server:
// keyed lookups, deletion, subject counts, pages and history.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/rfc3339.h"
#include "connection/jsm.h"
#include "stream/message_publisher.h"
#include "stream/stream_fixture.h"

namespace zorv::stream {
namespace {

using OrderedJson = nlohmann::ordered_json;
using TimePoint = std::chrono::system_clock::time_point;

// Sets up streams through Jsm() and reads them back through the routes with Call. A fresh stream
// filled once holds "m<s>" at sequence s, so the tests can state expected pages as plain lists of
// sequences. Each test uses stream names of its own.
class MessagesTest : public StreamFeatureTest {
 protected:
  // A fresh stream with the given settings over subjects "<name>.>".
  void MakeStream(const std::string& name, const std::string& storage = "memory",
                  const std::string& retention = "limits") {
    (void)Jsm().Request("STREAM.DELETE." + name);
    // The delete before this may fail because there is no such stream, which is fine. Without it a
    // leftover stream would keep its messages and shift the sequences the tests count on.
    auto created = Jsm().Request("STREAM.CREATE." + name, nlohmann::json{{"name", name},
                                                                         {"subjects", {name + ".>"}},
                                                                         {"storage", storage},
                                                                         {"retention", retention}});
    // A fatal assertion leaves only this helper; the test body that called it runs on.
    ASSERT_TRUE(created.ok()) << created.error().message();
  }
  // Messages 1..count; subject_of(i) is the last token, data "m<i>".
  void Fill(const std::string& stream, uint64_t count,
            const std::function<std::string(uint64_t)>& token_of = [](uint64_t) { return "a"; }) {
    // The lambdas may capture by reference because they are used only until PublishMany returns. i
    // restarts at 1 with each call, so a second Fill of 60 stores "m1" at sequence 61.
    base::Status published = PublishMany(
        Jsm().connection(), count, [&](uint64_t i) { return stream + "." + token_of(i); },
        [](uint64_t i) { return "m" + std::to_string(i); });
    ASSERT_TRUE(published.ok()) << published.error().message();
  }
  void Delete(const std::string& stream, uint64_t seq) {
    ASSERT_TRUE(Jsm().Request("STREAM.MSG.DELETE." + stream, nlohmann::json{{"seq", seq}}).ok());
  }
  // Any failed request reads as absent, not only a missing message.
  bool Exists(const std::string& stream, uint64_t seq) {
    return Jsm().Request("STREAM.MSG.GET." + stream, nlohmann::json{{"seq", seq}}).ok();
  }
  uint64_t ConsumerCount(const std::string& stream) {
    auto info = Jsm().Request("STREAM.INFO." + stream);
    // 999 stands for a failed request, so that a comparison with an expected 0 fails instead of
    // passing by accident.
    return info.ok() ? (*info)["state"]["consumer_count"].get<uint64_t>() : 999;
  }

  OrderedJson GetJson(const std::string& path, int expected_status = 200) {
    testsupport::RecordingWriter w = Call("GET", path);
    // Not fatal, so the body is still parsed and returned after a wrong status.
    EXPECT_EQ(w.Status(), expected_status) << path << ": " << w.body();
    return Body(w);
  }
  // Pages and history carry "sequence" on each item itself; keyed lookups nest it under "msg" and
  // do not fit here.
  static std::vector<uint64_t> Sequences(const OrderedJson& messages) {
    std::vector<uint64_t> sequences;
    for (const OrderedJson& m : messages) sequences.push_back(m["sequence"].get<uint64_t>());
    return sequences;
  }
  static std::vector<uint64_t> Range(uint64_t from, uint64_t to) {  // from..to, either direction
    std::vector<uint64_t> range;
    if (from <= to) {
      for (uint64_t s = from; s <= to; ++s) range.push_back(s);
    } else {
      // Range(3, 1) gives 3, 2, 1. Going down, to must be at least 1: s is unsigned, so s >= 0
      // would hold forever.
      for (uint64_t s = from; s >= to; --s) range.push_back(s);
    }
    return range;
  }
  static std::vector<uint64_t> Join(std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // Asks the server directly, so expected times do not depend on the routes under test. The
  // message must exist, as its time is read from the answer.
  TimePoint StoredTime(const std::string& stream, uint64_t seq) {
    auto got = Jsm().Request("STREAM.MSG.GET." + stream, nlohmann::json{{"seq", seq}});
    EXPECT_TRUE(got.ok());
    auto time = base::ParseRfc3339((*got)["message"]["time"].get<std::string>());
    EXPECT_TRUE(time.ok());
    return *time;
  }
};

TEST_F(MessagesTest, LookupsBySequenceAndSubject) {
  MakeStream("LK", "file");
  ASSERT_TRUE(PublishOne(Jsm().connection(), "LK.json", R"({"a":1})", {{"B-Key", "2"}, {"A-Key", "1"}}).ok());
  // The explicit length keeps the zero byte, at which a plain C string would end.
  ASSERT_TRUE(PublishOne(Jsm().connection(), "LK.bin", std::string("\xff\x00", 2)).ok());
  ASSERT_TRUE(PublishOne(Jsm().connection(), "LK.empty", "").ok());

  OrderedJson one = GetJson("/streams/LK/messages/1");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["seq"], "1");
  const OrderedJson& msg = one[0]["msg"];
  EXPECT_EQ(msg["subject"], "LK.json");
  // ordered_json compares objects in key order, so A-Key must come first. The std::map in
  // PublishOne sorts the names already, whatever order they are written in above.
  EXPECT_EQ(msg["header"], (OrderedJson{{"A-Key", {"1"}}, {"B-Key", {"2"}}}));
  EXPECT_EQ(msg["data_str"], R"({"a":1})");
  EXPECT_EQ(msg["language"], "json");
  EXPECT_EQ(msg["transformed"], false);
  EXPECT_EQ(msg["transform_error"], "");
  EXPECT_EQ(msg["created"].get<std::string>().back(), 'Z');  // stored messages show UTC

  OrderedJson binary = GetJson("/streams/LK/messages/2,3")[0]["msg"];
  EXPECT_EQ(binary["data_len"], 2);
  // The bytes ff 00 are shown as hex digits, while data_len still counts the bytes: 2, not 4.
  EXPECT_EQ(binary["data_str"], "ff00");
  EXPECT_TRUE(binary["header"].is_null());
  OrderedJson empty = GetJson("/streams/LK/messages/3")[0]["msg"];
  EXPECT_EQ(empty["data_len"], 0);
  // An empty message has no data_str at all, rather than an empty one.
  EXPECT_FALSE(empty.contains("data_str"));

  // Keys are echoed as text, in request order. Empty parts are dropped ("1,,3" gives two results),
  // repeats are answered each time, and a decoded %20 stays in the key and makes it invalid.
  // 18446744073709551616 is 2^64, one more than a uint64_t holds. A bad key spoils only its own
  // result.
  struct Case {
    std::string path;
    std::vector<std::string> keys;
    std::vector<std::string> errors;  // "" where a message is found
  } cases[] = {
      {"1,,3", {"1", "3"}, {"", ""}},
      {"1,1", {"1", "1"}, {"", ""}},
      {"1,%207", {"1", " 7"}, {"", "failed to parse sequence  7: \" 7\" is not a sequence number"}},
      {"99", {"99"}, {"message not found"}},
      {"abc", {"abc"}, {"failed to parse sequence abc: \"abc\" is not a sequence number"}},
      {"-1", {"-1"}, {"failed to parse sequence -1: \"-1\" is not a sequence number"}},
      {"18446744073709551616",
       {"18446744073709551616"},
       {"failed to parse sequence 18446744073709551616: \"18446744073709551616\" is out of the range of sequence "
        "numbers"}},
  };
  for (const Case& c : cases) {
    OrderedJson results = GetJson("/streams/LK/messages/" + c.path);
    ASSERT_EQ(results.size(), c.keys.size()) << c.path;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(results[i]["seq"], c.keys[i]) << c.path;
      // value() yields "" when the field is absent, so one comparison covers both success and
      // failure; the next check demands a message exactly when there is no error.
      EXPECT_EQ(results[i].value("error", ""), c.errors[i]) << c.path;
      EXPECT_EQ(results[i].contains("msg"), c.errors[i].empty()) << c.path;
    }
  }
  OrderedJson twice = GetJson("/streams/LK/messages/1,1");
  EXPECT_EQ(twice[0], twice[1]);

  OrderedJson by_subject =
      GetJson("/streams/LK/messages_by_subject?subject[]=LK.bin&subject[]=LK.none&subject[]=LK.json");
  ASSERT_EQ(by_subject.size(), 3u);
  // Results follow the order of the query, not of the stream: LK.bin, sequence 2, was asked for
  // first.
  EXPECT_EQ(by_subject[0]["msg"]["sequence"], 2);
  EXPECT_EQ(by_subject[1]["seq"], "LK.none");
  EXPECT_FALSE(by_subject[1].contains("msg"));
  EXPECT_NE(by_subject[1].value("error", ""), "");
  EXPECT_EQ(by_subject[2]["msg"]["sequence"], 1);
  EXPECT_EQ(GetJson("/streams/LK/messages_by_subject"), OrderedJson::array());
  // An empty token, a space, and a ">" that is not last. The answer as a whole still has status
  // 200, with the error on the item.
  for (const char* bad : {"LK..x", "LK.%20x", "LK.a.>.b"}) {
    OrderedJson refused = GetJson(std::string("/streams/LK/messages_by_subject?subject[]=") + bad);
    ASSERT_EQ(refused.size(), 1u) << bad;
    EXPECT_FALSE(refused[0].contains("msg")) << bad;
    EXPECT_NE(refused[0].value("error", ""), "") << bad;
  }
  // Names that are not one subject token never reach the server.
  EXPECT_EQ(Call("GET", "/streams/LK.x/messages_stats_by_subject").Status(), 500);
  // %3E decodes to ">", a wildcard and not a stream name.
  EXPECT_EQ(Call("GET", "/streams/%3E/messages").Status(), 500);

  // A stream that does not exist: every key carries the load error.
  OrderedJson missing = GetJson("/streams/NOPE/messages/1,2");
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_NE(missing[0].value("error", ""), "");
}

TEST_F(MessagesTest, DeletionParsesEverySequenceBeforeDeletingAny) {
  MakeStream("DEL");
  Fill("DEL", 40, [](uint64_t i) { return i % 2 ? "odd" : "even"; });

  // The valid sequence 3 comes first in each query, so deleting while still parsing would remove
  // it before the bad value was noticed.
  for (const char* bad : {"x", "-1", "", "18446744073709551616"}) {
    testsupport::RecordingWriter w = Call("PUT", std::string("/streams/DEL/delete_messages?seq[]=3&seq[]=") + bad);
    EXPECT_EQ(w.Status(), 400) << bad << w.body();
    EXPECT_TRUE(Exists("DEL", 3)) << bad;
  }
  std::string query;
  for (uint64_t seq = 1; seq <= 25; ++seq) query += (query.empty() ? "?" : "&") + ("seq[]=" + std::to_string(seq));
  EXPECT_EQ(Call("PUT", "/streams/DEL/delete_messages" + query).Status(), 204);
  for (uint64_t seq = 1; seq <= 25; ++seq) EXPECT_FALSE(Exists("DEL", seq)) << seq;
  // Message 26 is the first one outside the deleted run of 1 to 25.
  EXPECT_TRUE(Exists("DEL", 26));

  // One failing deletion (already deleted) fails the answer, the others still happen.
  testsupport::RecordingWriter partly = Call("PUT", "/streams/DEL/delete_messages?seq[]=5&seq[]=30&seq[]=31");
  EXPECT_EQ(partly.Status(), 500) << partly.body();
  EXPECT_FALSE(Exists("DEL", 30));
  EXPECT_FALSE(Exists("DEL", 31));

  // Without sequences there is nothing to delete and the answer is a success, but the stream must
  // still exist.
  EXPECT_EQ(Call("PUT", "/streams/DEL/delete_messages").Status(), 204);
  EXPECT_EQ(Call("PUT", "/streams/NOPE/delete_messages").Status(), 500);

  // Of 40 messages, 1 to 25, 30 and 31 are gone. That leaves the evens 26, 28, 32, 34, 36, 38, 40
  // and the odds 27, 29, 33, 35, 37, 39.
  EXPECT_EQ(GetJson("/streams/DEL/messages_stats_by_subject"), (OrderedJson{{"DEL.even", 7}, {"DEL.odd", 6}}));
  MakeStream("EMPTY");
  EXPECT_EQ(GetJson("/streams/EMPTY/messages_stats_by_subject"), OrderedJson::object());
}

TEST_F(MessagesTest, PagesOf120Messages) {
  MakeStream("PG");
  Fill("PG", 120, [](uint64_t i) { return i % 4 == 0 ? "four" : "other"; });
  // A page holds up to 50 messages, newest first, and startID is its lowest sequence: 40 gives 89
  // down to 40. A start too near the end moves back to fill the page: from 100 only 21 messages
  // remain, so the answer is 120 down to 71. No start, zero and negative numbers give that newest
  // page too. %2B40 decodes to "+40", and size changes nothing.
  struct Case {
    std::string query;
    std::vector<uint64_t> expected;
  } cases[] = {
      {"", Range(120, 71)},
      {"?startID=0", Range(120, 71)},
      {"?startID=-5", Range(120, 71)},
      {"?startID=100", Range(120, 71)},
      {"?startID=40", Range(89, 40)},  // a middle page
      {"?startID=1", Range(50, 1)},    // the oldest page
      {"?startID=100000", Range(120, 71)},
      {"?startID=%2B40", Range(89, 40)},
      // Beyond every sequence a stream can hold, up to the largest one.
      {"?startID=9223372036854775807", Range(120, 71)},
      {"?startID=9223372036854775808", Range(120, 71)},
      {"?startID=18446744073709551615", Range(120, 71)},
      {"?size=10", Range(120, 71)},
  };
  for (const Case& c : cases) {
    testsupport::RecordingWriter w = Call("GET", "/streams/PG/messages" + c.query);
    ASSERT_EQ(w.Status(), 200) << c.query << w.body();
    EXPECT_EQ(Sequences(Body(w)), c.expected) << c.query;
    EXPECT_FALSE(w.headers().Get("X-Duration").empty());
  }
  // Subject filter: every fourth message.
  std::vector<uint64_t> fours;
  // 120, 116 and so on down to 4 are 30 sequences, fewer than a page holds, so the filtered page
  // lists them all.
  for (uint64_t s = 120; s >= 4 && fours.size() < 30; s -= 4) fours.push_back(s);
  EXPECT_EQ(Sequences(GetJson("/streams/PG/messages?subject=PG.four")), fours);
  OrderedJson filtered = GetJson("/streams/PG/messages?subject=PG.four");
  EXPECT_EQ(filtered[0]["subject"], "PG.four");
  EXPECT_EQ(filtered[0]["data_str"], "m120");
  // From a start in the middle on, then back to the oldest.
  EXPECT_EQ(Sequences(GetJson("/streams/PG/messages?subject=PG.four&startID=40")), fours);

  // Wildcard filters and subjects without messages are refused.
  for (const char* subject : {"PG.*", "PG.none"}) {
    testsupport::RecordingWriter w = Call("GET", std::string("/streams/PG/messages?subject=") + subject);
    EXPECT_EQ(w.Status(), 500) << subject;
    EXPECT_NE(w.body().find(std::string("subject ") + subject + " not found in stream PG"), std::string::npos);
  }
  // Unlike -5 above, which yields the newest page, these cannot be read as a number in range and
  // are the client's error: 400, not 500.
  struct Refused {
    std::string start_id;
    std::string error;
  } refused[] = {
      {"abc", "failed to parse startID: \"abc\" is not a sequence number"},
      {"18446744073709551616",
       "failed to parse startID: \"18446744073709551616\" is out of the range of sequence numbers"},
  };
  for (const Refused& c : refused) {
    testsupport::RecordingWriter w = Call("GET", "/streams/PG/messages?startID=" + c.start_id);
    EXPECT_EQ(w.Status(), 400) << c.start_id;
    EXPECT_EQ(Body(w).value("error", ""), c.error) << w.body();
  }
  EXPECT_EQ(Call("GET", "/streams/NOPE/messages").Status(), 500);
  // A missing stream answers alike with a subject filter.
  testsupport::RecordingWriter missing = Call("GET", "/streams/NOPE/messages?subject=NOPE.a");
  EXPECT_EQ(missing.Status(), 500);
  EXPECT_EQ(missing.body(), Call("GET", "/streams/NOPE/messages").body());

  // Deleted sequences are skipped.
  for (uint64_t s = 101; s <= 110; ++s) Delete("PG", s);
  // The page is still full: 10 messages above the gap and 40 below it.
  EXPECT_EQ(Sequences(GetJson("/streams/PG/messages")), Join(Range(120, 111), Range(100, 61)));
  MakeStream("PGEMPTY");
  EXPECT_EQ(GetJson("/streams/PGEMPTY/messages"), OrderedJson::array());
  MakeStream("PGSMALL");
  Fill("PGSMALL", 30);
  EXPECT_EQ(Sequences(GetJson("/streams/PGSMALL/messages")), Range(30, 1));
}

TEST_F(MessagesTest, PagesTransformTheirMessagesWhenTheSettingsAskForItInLists) {
  MakeStream("PT");
  Fill("PT", 60);
  // The command turns "m60" into "M60". The override flags go with the two values set here, the
  // command and its use in lists.
  auto saved = Call("PUT", "/streams/PT/settings",
                    R"({"message_transformation_settings":{"command":"tr m M","override_command":true,)"
                    R"("transform_in_lists":true,"override_transform_in_lists":true}})");
  ASSERT_EQ(saved.Status(), 204) << saved.body();
  // Fill gives every message the subject PT.a by default, so the filtered and the unfiltered page
  // must be the same.
  for (const std::string query : {"", "?subject=PT.a"}) {
    OrderedJson page = GetJson("/streams/PT/messages" + query);
    ASSERT_EQ(Sequences(page), Range(60, 11)) << query;
    EXPECT_EQ(page[0]["data_str"], "M60") << query;
    EXPECT_EQ(page[49]["data_str"], "M11") << query;
    EXPECT_EQ(page[0]["transformed"], true) << query;
    EXPECT_EQ(page[0]["transform_error"], "") << query;
  }
}

TEST_F(MessagesTest, HistoryBySequenceAndTime) {
  MakeStream("HI", "file");
  Fill("HI", 60, [](uint64_t i) { return i % 2 ? "odd" : "even"; });
  // The rest in a later second, many of them sharing it.
  const TimePoint sixtieth = StoredTime("HI", 60);
  // Waits for the next whole second: if message 60 was stored at 05.7, filling goes on at 06.0. A
  // start time in whole seconds can then separate the two halves.
  std::this_thread::sleep_until(std::chrono::floor<std::chrono::seconds>(sixtieth) + std::chrono::seconds(1));
  Fill("HI", 60, [](uint64_t i) { return i % 2 ? "odd" : "even"; });
  const TimePoint second_start = std::chrono::floor<std::chrono::seconds>(StoredTime("HI", 61));
  // The cases below need this: were message 60 stored at or after second_start, a history from
  // there would not begin at 61.
  ASSERT_GT(second_start, sixtieth);
  const std::string second_text = base::FormatRfc3339(second_start, base::TimeZone::kUtc);
  const std::string exact_text = base::FormatRfc3339(StoredTime("HI", 75), base::TimeZone::kUtc);
  const std::string before_text = base::FormatRfc3339(StoredTime("HI", 1) - std::chrono::hours(1));
  const std::string after_text = base::FormatRfc3339(StoredTime("HI", 120) + std::chrono::seconds(1));

  // The odd sequences from 61 to 119 are 30, so the limit of 50 is not reached.
  std::vector<uint64_t> odd_from_61;
  for (uint64_t s = 61; s <= 120 && odd_from_61.size() < 50; s += 2) odd_from_61.push_back(s);
  // History runs oldest first, up to 50 messages, and does not move back to fill up: from 100 it
  // gives just 21. A startSequence that is no number counts as none given. startTime is inclusive,
  // so the exact time of message 75 begins at 75, and it wins over startSequence when both are
  // given.
  struct Case {
    std::string query;
    std::vector<uint64_t> expected;
  } cases[] = {
      {"", Range(1, 50)},
      {"?startSequence=10", Range(10, 59)},
      {"?startSequence=100", Range(100, 120)},
      {"?startSequence=abc", Range(1, 50)},
      {"?startTime=" + before_text, Range(1, 50)},
      {"?startTime=" + after_text, {}},
      {"?startTime=" + second_text, Range(61, 110)},
      {"?startTime=" + exact_text, Range(75, 120)},
      {"?startTime=" + second_text + "&filterSubject=HI.odd", odd_from_61},
      {"?startSequence=5&startTime=" + second_text, Range(61, 110)},
  };
  for (const Case& c : cases) {
    std::string query = c.query;
    // A bare "+" in a query decodes to a space, which would break a time with an offset such as
    // +02:00. The loop ends because "%2B" contains no "+".
    for (size_t plus; (plus = query.find('+')) != std::string::npos;) query.replace(plus, 1, "%2B");
    testsupport::RecordingWriter w = Call("GET", "/streams/HI/messages_history" + query);
    ASSERT_EQ(w.Status(), 200) << c.query << w.body();
    EXPECT_EQ(Sequences(Body(w)), c.expected) << c.query;
    EXPECT_FALSE(w.headers().Get("X-Duration").empty());
  }
  // Unlike startSequence=abc, an unreadable time is refused.
  testsupport::RecordingWriter bad = Call("GET", "/streams/HI/messages_history?startTime=yesterday");
  EXPECT_EQ(bad.Status(), 400);
  EXPECT_NE(bad.body().find("invalid filter parameters: invalid startTime format, expected RFC3339"),
            std::string::npos)
      << bad.body();
}

// An acknowledged message leaves a work-queue stream, and consumers there may not overlap, so
// browsing through a consumer could take messages or block a real one.
TEST_F(MessagesTest, WorkQueueStreamsAreBrowsedWithoutConsumers) {
  MakeStream("WQ", "file", "workqueue");
  Fill("WQ", 70);
  EXPECT_EQ(Sequences(GetJson("/streams/WQ/messages")), Range(70, 21));
  EXPECT_EQ(Sequences(GetJson("/streams/WQ/messages_history")), Range(1, 50));
  EXPECT_EQ(Sequences(GetJson("/streams/WQ/messages_history?startSequence=60")), Range(60, 70));
  // Checked after all three reads, so a consumer left behind by any of them would show.
  EXPECT_EQ(ConsumerCount("WQ"), 0u);
}

TEST_F(MessagesTest, PagesAndHistoryOf100000Messages) {
  MakeStream("BIG", "file");
  Fill("BIG", 100'000, [](uint64_t i) { return i % 100 == 0 ? "rare" : "many"; });
  // The same rules as in the small streams, with starts deep inside the stream and close to both
  // of its ends.
  struct Case {
    std::string path;
    std::vector<uint64_t> expected;
  } cases[] = {
      {"/messages", Range(100'000, 99'951)},
      {"/messages?startID=50000", Range(50'049, 50'000)},
      {"/messages?startID=1", Range(50, 1)},
      {"/messages_history?startSequence=99990", Range(99'990, 100'000)},
      {"/messages_history?startSequence=50000", Range(50'000, 50'049)},
  };
  for (const Case& c : cases) EXPECT_EQ(Sequences(GetJson("/streams/BIG" + c.path)), c.expected) << c.path;
  std::vector<uint64_t> rare;
  // Every hundredth message is rare, so the newest 50 run from 100000 down to 95100.
  for (uint64_t s = 100'000; rare.size() < 50; s -= 100) rare.push_back(s);
  EXPECT_EQ(Sequences(GetJson("/streams/BIG/messages?subject=BIG.rare")), rare);

  // By time: the history starts with the first message stored at or after it.
  const TimePoint t = StoredTime("BIG", 70'000);
  std::string text = base::FormatRfc3339(t, base::TimeZone::kUtc);
  OrderedJson history = GetJson("/streams/BIG/messages_history?startTime=" + text);
  ASSERT_EQ(history.size(), 50u);
  const uint64_t first = history[0]["sequence"];
  // Several messages can share one stored time, so the first match may lie before 70000, but not
  // after it.
  EXPECT_LE(first, 70'000u);
  EXPECT_GE(*base::ParseRfc3339(history[0]["created"].get<std::string>()), t);
  // With the check before it this pins the start: the first message is not older than t, and the
  // one just before it is.
  EXPECT_LT(StoredTime("BIG", first - 1), t);
}

}  // namespace
}  // namespace zorv::stream
