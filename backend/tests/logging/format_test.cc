/*
 * Pins the exact text of the two log line formats, console and JSON, by building Record values by
 * hand and comparing the whole returned string. The tests that compare a time hold a FixedZone
 * while they format, so the result does not follow the machine's own zone. No Logger or sink takes
 * part, so a failure here points at the formatting alone.
 */
#include <gtest/gtest.h>

#include "logging/logger.h"
#include "support/fixed_zone.h"

namespace zorv::logging {
namespace {

using std::chrono::system_clock;

// The sum is cast to the clock's own tick because system_clock may be coarser than a nanosecond
// and would then refuse an implicit conversion.
system_clock::time_point At(int64_t unix_seconds, int64_t nanos) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(unix_seconds) + std::chrono::nanoseconds(nanos)));
}

using testsupport::FixedZone;

TEST(FormatConsoleLineTest, LevelMessageAndFieldsErrorFirstThenByName) {
  FixedZone zone("UTC0");
  // Fields go in as zeta, listen, error, alpha and must come out as error, alpha, listen, zeta.
  // The 250000000 ns print as .25, without trailing zeros.
  Record record{At(1709301600, 250000000), Level::kWarn, "Cannot start server",
                {{"zeta", 1}, {"listen", "127.0.0.1:8882"}, {"error", "address in use"},
                 {"alpha", true}}};
  EXPECT_EQ(FormatConsoleLine(record),
            "2024-03-01T14:00:00.25Z WRN Cannot start server error=\"address in use\" "
            "alpha=true listen=127.0.0.1:8882 zeta=1");
}

TEST(FormatConsoleLineTest, LevelAbbreviations) {
  FixedZone zone("UTC0");
  std::pair<Level, std::string> cases[] = {{Level::kDebug, "DBG"}, {Level::kInfo, "INF"},
                                           {Level::kWarn, "WRN"}, {Level::kError, "ERR"},
                                           {Level::kFatal, "FTL"}};
  for (const auto& [level, abbreviation] : cases) {
    // A time on the whole second prints no fraction at all.
    Record record{At(0, 0), level, "m", {}};
    EXPECT_EQ(FormatConsoleLine(record), "1970-01-01T00:00:00Z " + abbreviation + " m");
  }
}

TEST(FormatConsoleLineTest, QuotesValuesThatNeedIt) {
  FixedZone zone("UTC0");
  struct Case {
    nlohmann::json value;
    std::string want;
  } cases[] = {
      {"plain", "plain"},
      {"./logs/app.log", "./logs/app.log"},
      {"two words", "\"two words\""},
      {"", "\"\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nfeed", "\"line\\nfeed\""},
      {"grüße", "grüße"},
      {8882, "8882"},
      {1.5, "1.5"},
      {false, "false"},
      {nullptr, "null"},
      {nlohmann::json::array({1, "x"}), "[1,\"x\"]"},
  };
  // Empty text and text with a space, =, quote, backslash or newline gets quotes; the array is
  // printed as compact JSON without outer quotes, although it contains some.
  for (const Case& c : cases) {
    Record record{At(0, 0), Level::kInfo, "m", {{"v", c.value}}};
    EXPECT_EQ(FormatConsoleLine(record), "1970-01-01T00:00:00Z INF m v=" + c.want) << c.want;
  }
}

TEST(FormatJsonLineTest, LevelFieldsTimeMessageInThatOrder) {
  FixedZone zone("UTC0");
  // Unlike the console format, JSON keeps the fields in the order given: b, a, error.
  Record record{At(1709301600, 120000000), Level::kDebug, "ws <closed>",
                {{"b", "x"}, {"a", 2}, {"error", "boom"}}};
  EXPECT_EQ(FormatJsonLine(record),
            "{\"level\":\"debug\",\"b\":\"x\",\"a\":2,\"error\":\"boom\","
            "\"time\":\"2024-03-01T14:00:00.12Z\",\"message\":\"ws <closed>\"}");
}

TEST(FormatJsonLineTest, InvalidUtf8DoesNotThrow) {
  // Neither 0xff nor 0xfe can occur in UTF-8, and nlohmann's dump throws on such bytes by default.
  // The test asks only for parseable output, not for a certain replacement.
  Record record{At(0, 0), Level::kInfo, std::string("bad \xff byte"), {{"k", "\xfe"}}};
  std::string line;
  EXPECT_NO_THROW(line = FormatJsonLine(record));
  EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}

}  // namespace
}  // namespace zorv::logging
