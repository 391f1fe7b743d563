// The pieces of the message routes that need no server: the time search,
// the bound on detached page fetches, sequence parsing, the message view
// and the close reason.
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "base/mutex.h"
#include "httputil/json_text.h"
#include "stream/live_messages.h"
#include "stream/live_traffic.h"
#include "stream/message_history.h"
#include "stream/message_record.h"
#include "stream/message_service.h"
#include "websocketutil/close_reason.h"

namespace zorv::stream {
namespace {

using namespace std::chrono_literals;

// Runs the stream code on data made in memory. The time search reads a map through ProbeOf, and
// the traffic feed reads scripted states through SamplesOf until the script runs out and fails,
// which ends the feed. The DetachedFetches tests use real threads: a place taken with Acquire is
// passed to Start, and it comes free only when the caller has dropped its slot and the fetch has
// returned. The remaining tests compare conversions with expected values. Times are offsets from
// one fixed second, so negative offsets lie before the first message.
TimePoint At(int second) { return TimePoint(std::chrono::seconds(1'700'000'000 + second)); }

// A stream as sequence -> stored time; missing sequences are deleted.
TimedProbe ProbeOf(const std::map<uint64_t, TimePoint>& stream, int* reads = nullptr) {
  // The map is captured by reference and has to outlive the probe.
  return [&stream, reads](uint64_t sequence) -> std::optional<std::pair<uint64_t, TimePoint>> {
    if (reads) ++*reads;
    // Deleted sequences are skipped forward: with 4 missing, a probe of 4 returns sequence 5 and
    // its time. Past the last message there is nothing to return.
    auto it = stream.lower_bound(sequence);
    if (it == stream.end()) return std::nullopt;
    return *it;
  };
}

TEST(TimeSearch, FindsTheFirstMessageAtOrAfterTheTime) {
  // 1..10 stored at seconds 0,0,1,1,1,1,2,5,5,9; 4 deleted.
  const std::map<uint64_t, TimePoint> stream = {{1, At(0)}, {2, At(0)}, {3, At(1)}, {5, At(1)}, {6, At(1)},
                                                {7, At(2)}, {8, At(5)}, {9, At(5)}, {10, At(9)}};
  struct Case {
    int second;
    uint64_t expected;
  } cases[] = {
      {-5, 1},   // before the first message
      {0, 1},    // the first message's own time, shared by 1 and 2
      {1, 3},    // shared by 3, 5 and 6 (4 deleted): the first of them
      {2, 7},    // unique time
      {3, 8},    // between 7 and 8
      {5, 8},    // shared by 8 and 9
      {9, 10},   // the last message
      {10, 11},  // after the last message: nothing to read
  };
  for (const Case& c : cases) {
    auto found = FirstSequenceAtOrAfter(base::Context::Background(), ProbeOf(stream), 1, 10, At(c.second));
    ASSERT_TRUE(found.ok()) << c.second;
    EXPECT_EQ(*found, c.expected) << "second " << c.second;
  }
}

// Halving 100,000 sequences down to one takes 17 steps, since 2^17 is 131,072, so 20 reads leave
// little room. A search that walked along messages of equal time would need thousands.
TEST(TimeSearch, ManyMessagesWithOneTimeCostLogarithmicReads) {
  std::map<uint64_t, TimePoint> stream;
  for (uint64_t seq = 1; seq <= 100'000; ++seq) stream[seq] = At(seq <= 40'000 ? 0 : 1);
  int reads = 0;
  auto found = FirstSequenceAtOrAfter(base::Context::Background(), ProbeOf(stream, &reads), 1, 100'000, At(1));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, 40'001u);
  EXPECT_LE(reads, 20);
}

TEST(TimeSearch, EndsWithTheContext) {
  std::map<uint64_t, TimePoint> stream = {{1, At(0)}, {2, At(1)}, {3, At(2)}, {4, At(3)}};
  auto ctx = base::Context::WithCancel(base::Context::Background());
  // Cancelled before the search begins, so the result must be the context's error and not a
  // sequence.
  ctx->Cancel();
  auto found = FirstSequenceAtOrAfter(ctx, ProbeOf(stream), 1, 4, At(2));
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message(), "context canceled");
}

TEST(DetachedFetchesTest, BoundsFetchesPerConnection) {
  DetachedFetches fetches(platform::Env::Default(), base::Context::Background(), 2);
  auto background = base::Context::Background();
  auto first = fetches.Acquire(background, "c1");
  auto second = fetches.Acquire(background, "c1");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(fetches.Running("c1"), 2u);
  // Another connection has places of its own.
  auto other = fetches.Acquire(background, "c2");
  ASSERT_TRUE(other.ok());

  // A third fetch of c1 waits until its request gives up.
  auto expired = base::Context::WithCancel(background);
  // The cancel may arrive before Acquire starts to wait or during the wait; the error has to be
  // the same either way.
  std::thread cancel([&] { expired->Cancel(); });
  auto refused = fetches.Acquire(expired, "c1");
  cancel.join();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "waiting for one of the 2 message page fetches of this connection to finish: context canceled");

  // ... or takes the place of a fetch that ends.
  auto waiting = std::async(std::launch::async, [&] { return fetches.Acquire(background, "c1"); });
  // Resets the slot inside the result, which gives up one of the two places of c1. Whether the
  // other thread is already waiting does not matter: it gets the place, and the count is 2 again
  // with the second and third slots.
  first->reset();
  auto third = waiting.get();
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(fetches.Running("c1"), 2u);
}

TEST(DetachedFetchesTest, OwnsItsFetchesAndEndsThemWhenDestroyed) {
  // Declared outside the block so that it outlives the fetch that writes it.
  std::atomic<bool> saw_end{false};
  {
    DetachedFetches fetches(platform::Env::Default(), base::Context::Background(), 1);
    auto slot = fetches.Acquire(base::Context::Background(), "c");
    ASSERT_TRUE(slot.ok());
    // The request context given here never ends, so only the destruction of fetches can wake this
    // function.
    ASSERT_TRUE(fetches.Start(*slot, base::Context::Background(), [&](const base::ContextPtr& ctx) {
      ctx->Wait();
      saw_end = true;
    }).ok());
    slot->reset();
    EXPECT_EQ(fetches.Running("c"), 1u);  // the running fetch holds the place
  }
  // Holds only if the destructor waits for the fetch to return; cancelling it without waiting
  // could leave the flag unset here.
  EXPECT_TRUE(saw_end);
}

TEST(DetachedFetchesTest, StopsAFetchWhenItsRequestEndsAndFreesItsPlace) {
  DetachedFetches fetches(platform::Env::Default(), base::Context::Background(), 1);
  auto request = base::Context::WithCancel(base::Context::Background());
  auto slot = fetches.Acquire(request, "c");
  ASSERT_TRUE(slot.ok());
  std::promise<std::string> ended;
  ASSERT_TRUE(fetches.Start(*slot, request, [&](const base::ContextPtr& ctx) {
    ctx->Wait();
    ended.set_value(ctx->Err());
  }).ok());
  // From here the fetch alone holds the single place, so the later Acquire can succeed only
  // through its end.
  slot->reset();
  request->Cancel();
  EXPECT_EQ(ended.get_future().get(), "context canceled");
  // The next request of the connection gets the place without waiting for
  // anything but the stopped fetch.
  auto next = fetches.Acquire(base::Context::Background(), "c");
  EXPECT_TRUE(next.ok());

  // A request that has already ended starts a fetch that is stopped at once.
  auto gone = base::Context::WithCancel(base::Context::Background());
  gone->Cancel();
  std::promise<bool> stopped;
  ASSERT_TRUE(fetches.Start(*next, gone, [&](const base::ContextPtr& ctx) { stopped.set_value(ctx->Done()); }).ok());
  EXPECT_TRUE(stopped.get_future().get());
}

// The limit is exact: 18446744073709551615 is accepted and the number one higher is refused.
// Signs, spaces and exponents are refused as well, although common conversion functions accept
// some of them.
TEST(ParseSequenceTest, AcceptsOnlyUnsignedDecimalNumbers) {
  struct Case {
    std::string text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0},  {"42", 42}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
      {"", std::nullopt}, {"abc", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt},
      {" 7", std::nullopt}, {"7 ", std::nullopt}, {"1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = ParseSequence(c.text);
    EXPECT_EQ(parsed.ok(), c.value.has_value()) << c.text;
    if (parsed.ok() && c.value) EXPECT_EQ(*parsed, *c.value);
  }
  // The two failures have different messages: text that is no number, and digits that do not fit
  // into 64 bits.
  EXPECT_EQ(ParseSequence("abc").error().message(), "\"abc\" is not a sequence number");
  EXPECT_EQ(ParseSequence("99999999999999999999").error().message(),
            "\"99999999999999999999\" is out of the range of sequence numbers");
}

TEST(MessageViewTest, DataHeaderAndTime) {
  StreamMessage message;
  message.subject = "a.b";
  message.sequence = 7;
  message.created = TimePoint(std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(500));
  message.zone = base::TimeZone::kUtc;
  message.transformed = true;
  message.transform_error = "exit status 1";
  struct Case {
    std::string data;
    // No value means that the key must be missing, as for empty data. The bytes ff 00 are not
    // valid UTF-8 and appear as the hex text "ff00", while the valid "h\xc3\xa9" stays as it is.
    std::optional<std::string> data_str;
  } cases[] = {{"hello", "hello"}, {std::string("\xff\x00", 2), "ff00"}, {"", std::nullopt}, {"h\xc3\xa9", "h\xc3\xa9"}};
  for (const Case& c : cases) {
    message.data = c.data;
    nlohmann::ordered_json dto = MessageToDTO(message);
    // The length counts bytes of the raw data, not characters or hex digits: "h\xc3\xa9" gives 3
    // and ff 00 gives 2.
    EXPECT_EQ(dto["data_len"], c.data.size());
    EXPECT_EQ(dto.contains("data_str"), c.data_str.has_value());
    if (c.data_str) EXPECT_EQ(dto["data_str"], *c.data_str);
  }
  message.data = "";
  nlohmann::ordered_json dto = MessageToDTO(message);
  // 500 nanoseconds are .000000500 of a second; the trailing zeros are dropped.
  EXPECT_EQ(dto["created"], "2023-11-14T22:13:20.0000005Z");
  // A missing header is written as null, whereas an empty language leaves its key out.
  EXPECT_TRUE(dto["header"].is_null());
  EXPECT_FALSE(dto.contains("language"));
  EXPECT_EQ(dto["transform_error"], "exit status 1");
  std::vector<std::string> keys;
  for (const auto& item : dto.items()) keys.push_back(item.key());
  // The ordered JSON type keeps the order of insertion, so this fixes the order of the keys as
  // well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"created", "sequence", "subject", "header", "data_len", "transformed",
                                            "transform_error"}));
}

// MessagesJsonText must match the general writer byte for byte. The pages cover where the two
// could part: an empty page, an empty header against none, a header name without values, control
// characters, quotes, and bytes that are not UTF-8.
TEST(MessageViewTest, PageTextIsTheJsonWritersTextOfTheViews) {
  auto message = [](std::string subject, std::string data, std::optional<MessageHeader> header) {
    StreamMessage m;
    m.subject = std::move(subject);
    // The largest uint64_t shows up a writer that passes the number through a signed or floating
    // type.
    m.sequence = 18'446'744'073'709'551'615ull;
    m.data = std::move(data);
    m.header = std::move(header);
    m.created = TimePoint(std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(123));
    m.zone = base::TimeZone::kUtc;
    return m;
  };
  StreamMessage transformed = message("t", "{\"a\":1}", std::nullopt);
  transformed.language = "json";
  transformed.transformed = true;
  transformed.transform_error = "exit status 1: \"bad\"\n<stderr>";
  transformed.zone = base::TimeZone::kLocal;
  const std::vector<std::vector<StreamMessage>> pages = {
      {},
      {message("a.b", "plain", std::nullopt)},
      {message("a.b", "", MessageHeader{})},
      {message("h", "x", MessageHeader{{"A", {"1", "one"}}, {"B", {}}, {"Quote\"d", {"tab\there"}}}),
       message("bin", std::string("\xff\x00\x01", 3), std::nullopt)},
      {message("esc", "line\nbreak \x01 \xe2\x80\xa8 <&> \\ \"q\" h\xc3\xa9", std::nullopt),
       message("bad\xff.subject", "d", std::nullopt), transformed},
  };
  for (const auto& page : pages) {
    auto expected = httputil::EncodeJsonText(MessagesToDTO(page), /*escape_html=*/false);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(MessagesJsonText(page), *expected);
  }
}

TEST(MessageViewTest, StoredMessageHeadersAreDecoded) {
  auto header = ParseMessageHeader("NATS/1.0\r\nB: 2\r\nA: 1\r\nA: one\r\n\r\n");
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(*header, (MessageHeader{{"A", {"1", "one"}}, {"B", {"2"}}}));
  auto broken = ParseMessageHeader("HTTP/1.1\r\n\r\n");
  ASSERT_FALSE(broken.ok());
  // Checks only the start of the message, so the detail after the colon may change.
  EXPECT_EQ(broken.error().message().rfind("could not decode the headers of the message: ", 0), 0u);
}

// A latest sequence of 120 starts the consumer at 121, so message 120 is not delivered again. Zero
// and -1 name no message to continue from, and everything is delivered.
TEST(LiveMessagesParts, ConsumerConfigStartsAfterTheLatestSequence) {
  struct Case {
    LiveMessagesRequest request;
    nlohmann::json expected;
  } cases[] = {
      {{"", 120, 500}, {{"deliver_policy", "by_start_sequence"}, {"opt_start_seq", 121}}},
      {{"", 0, 500}, {{"deliver_policy", "all"}}},
      {{"a.b", -1, 500}, {{"deliver_policy", "all"}, {"filter_subject", "a.b"}}},
  };
  for (const Case& c : cases) {
    nlohmann::json config = LiveConsumerConfig("_zorv_x", c.request);
    EXPECT_EQ(config["name"], "_zorv_x");
    EXPECT_EQ(config["ack_policy"], "none");
    // Compares only the listed keys; that an unfiltered request has no filter_subject is checked
    // separately below.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(config[key], value) << key;
    EXPECT_EQ(config.contains("filter_subject"), !c.request.subject.empty());
  }
}

TEST(LiveMessagesParts, TheWorkQueueRefusalFitsACloseFrame) {
  EXPECT_LE(std::string(kLiveMessagesWorkQueueRefusal).size(), websocketutil::kMaxCloseReasonBytes);
}

TEST(LiveTrafficParts, ChangesThatMakeAFrame) {
  const nlohmann::json base = {{"messages", 5},       {"bytes", 100},      {"first_seq", 1}, {"last_seq", 5},
                               {"consumer_count", 0}, {"num_subjects", 2}, {"num_deleted", 0}, {"first_ts", "x"}};
  EXPECT_FALSE(TrafficStateChanged(base, base));
  // A different first_ts alone must not make a frame.
  nlohmann::json other_time = base;
  other_time["first_ts"] = "y";
  EXPECT_FALSE(TrafficStateChanged(base, other_time));
  for (const char* key : {"messages", "bytes", "first_seq", "last_seq", "consumer_count", "num_subjects",
                          "num_deleted"}) {
    nlohmann::json changed = base;
    // 9 differs from every value in base, so each key really changes.
    changed[key] = 9;
    EXPECT_TRUE(TrafficStateChanged(base, changed)) << key;
  }
}

// The samples of a feed that reads `states` in turn, every millisecond, and
// then fails as a deleted stream does.
std::vector<TrafficSample> SamplesOf(const std::vector<nlohmann::json>& states) {
  // The reader uses this by reference. The feed is declared later and so destroyed first, while
  // the script still exists.
  struct {
    base::Mutex mu;
    size_t next GUARDED_BY(mu) = 0;
  } script;
  StateReader read = [&]() -> base::Result<nlohmann::json> {
    base::MutexLock lock(script.mu);
    if (script.next < states.size()) return states[script.next++];
    return base::Error("stream not found");
  };
  std::vector<TrafficSample> samples;
  auto feed =
      LiveTrafficFeed::Start(platform::Env::Default(), base::Context::Background(), read, 1ms, logging::Logger());
  if (!feed.ok()) {
    ADD_FAILURE() << feed.error().message();
    return samples;
  }
  while (auto sample = (*feed)->Next()) samples.push_back(*sample);
  return samples;
}

// Rates are the growth from one read to the next, not scaled by the 1 ms interval: 10 to 13
// messages gives 3, and 1000 to 1300 bytes gives 300. The purge from 13 to 0 gives 0, where an
// unsigned subtraction would wrap to a huge number.
TEST(LiveTrafficParts, RatesAreGrowthAndNeverNegative) {
  std::vector<TrafficSample> samples = SamplesOf({
      {{"messages", 10}, {"bytes", 1000}},  // baseline, never sent
      {{"messages", 10}, {"bytes", 1000}},  // unchanged: no sample
      {{"messages", 13}, {"bytes", 1300}},
      {{"messages", 0}, {"bytes", 0}},      // purged
  });
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].msgs_per_second, 3u);
  EXPECT_EQ(samples[0].bytes_per_second, 300u);
  EXPECT_EQ(samples[1].msgs_per_second, 0u);
  EXPECT_EQ(samples[1].bytes_per_second, 0u);
  EXPECT_EQ(samples[2].error, "stream not found");
  // The sample that reports the failure still carries the last state that was read.
  ASSERT_TRUE(samples[2].state.has_value());
  EXPECT_EQ((*samples[2].state)["messages"], 0);
}

// After traffic the state stops changing, and the next sample says so with
// rates of zero; later unchanged states make no sample.
TEST(LiveTrafficParts, RatesFallToZeroOnceTheStateStopsChanging) {
  std::vector<TrafficSample> samples = SamplesOf({
      {{"messages", 10}, {"bytes", 1000}},  // baseline
      {{"messages", 13}, {"bytes", 1300}},
      {{"messages", 13}, {"bytes", 1300}},
      {{"messages", 13}, {"bytes", 1300}},
      {{"messages", 14}, {"bytes", 1400}},
      {{"messages", 14}, {"bytes", 1400}},
  });
  using Seen = std::tuple<uint64_t, uint64_t, uint64_t>;  // messages, message rate, byte rate
  std::vector<Seen> seen;
  for (const TrafficSample& sample : samples) {
    // Leaves out the closing sample with the read error, which would otherwise repeat the last
    // state.
    if (!sample.error.empty()) continue;
    seen.emplace_back((*sample.state)["messages"], sample.msgs_per_second, sample.bytes_per_second);
  }
  // Six states make four samples: the baseline is not sent, and the third state of 13 messages
  // adds nothing because the rates are already zero. Growth to 14 starts the same pattern again.
  EXPECT_EQ(seen, (std::vector<Seen>{{13, 3, 300}, {13, 0, 0}, {14, 1, 100}, {14, 0, 0}}));
}

}  // namespace
}  // namespace zorv::stream
