/*
 * Checks how ParseFlags turns an argument list into a Flags value or an error, and how FlagUsage
 * prints the flags. Several tests run a table of argument lists, each with the field value or
 * message it must give, and print the arguments of a case that fails. Input that must be accepted
 * goes through ParseOrDie; input that must be refused goes to ParseFlags directly, so that the
 * error's text and kind can be checked. The tests share no state.
 */
#include <gtest/gtest.h>

#include "server/flags.h"

namespace zorv::server {
namespace {

// A refusal is recorded as a failure without ending the test, since gtest's ASSERT macros need a
// void function. The caller then goes on with a default Flags, so its own checks may fail as well.
Flags ParseOrDie(const std::vector<std::string>& args) {
  base::Result<Flags> flags = ParseFlags(args);
  EXPECT_TRUE(flags.ok()) << flags.error().message();
  return flags.ok() ? flags.value() : Flags{};
}

TEST(ParseFlagsTest, Defaults) {
  Flags flags = ParseOrDie({});
  EXPECT_EQ(flags.port, 8882);
  EXPECT_FALSE(flags.pprof);
  EXPECT_FALSE(flags.verbose);
  EXPECT_EQ(flags.app_data_dir, ".");
  EXPECT_EQ(flags.app_config_dir, "./config");
  EXPECT_EQ(flags.app_log_dir, "./logs");
  EXPECT_EQ(flags.log_mode, "console");
  EXPECT_TRUE(flags.allow_origins.empty());
}

TEST(ParseFlagsTest, IntegerSpellings) {
  struct Case {
    std::vector<std::string> args;
    // As wide as the parsed value, so both 64-bit extremes fit. Parsing applies no port range:
    // 70000 and -1 come through unchanged. The prefix picks the base, and a bare leading 0 means
    // octal: 021450 is 8192 + 512 + 256 + 40 = 9000.
    int64_t port;
  } cases[] = {
      {{"-port", "9000"}, 9000},     {{"--port", "9000"}, 9000},   {{"-port=9000"}, 9000},
      {{"--port=9000"}, 9000},       {{"--port=0x2328"}, 9000},    {{"--port", "0X2328"}, 9000},
      {{"--port=0o21450"}, 9000},    {{"--port=021450"}, 9000},    {{"--port=0b10001100101000"}, 9000},
      {{"--port=+9000"}, 9000},      {{"--port=-1"}, -1},          {{"--port", "-1"}, -1},
      {{"--port=70000"}, 70000},     {{"--port=0"}, 0},
      {{"--port=9223372036854775807"}, INT64_MAX},
      {{"--port=-9223372036854775808"}, INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseOrDie(c.args).port, c.port) << testing::PrintToString(c.args);
  }
}

TEST(ParseFlagsTest, SwitchSpellings) {
  struct Case {
    std::vector<std::string> args;
    // The value after "=" may be a digit, a letter or a word in capitals. When the switch is
    // repeated, the last one wins.
    bool verbose;
  } cases[] = {
      {{"-verbose"}, true},         {{"--verbose"}, true},        {{"--verbose=true"}, true},
      {{"-verbose=false"}, false},  {{"--verbose=1"}, true},      {{"--verbose=F"}, false},
      {{"--verbose=TRUE"}, true},   {{"--verbose", "--verbose=false"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseOrDie(c.args).verbose, c.verbose) << testing::PrintToString(c.args);
  }
}

TEST(ParseFlagsTest, TextsAndRepeatedOrigins) {
  Flags flags = ParseOrDie({"--app-data-dir", "/d", "-app-config-dir=/c=x", "--app-log-dir=",
                            "--log-mode", "file", "--allow-origin", "http://localhost:5173",
                            "-allow-origin=http://127.0.0.1:4173", "--port", "1234", "-pprof"});
  EXPECT_EQ(flags.app_data_dir, "/d");
  // Only the first "=" separates name from value, so the second one stays in the text.
  EXPECT_EQ(flags.app_config_dir, "/c=x");
  // An empty value after "=" counts as given and replaces the default "./logs".
  EXPECT_EQ(flags.app_log_dir, "");
  EXPECT_EQ(flags.log_mode, "file");
  EXPECT_EQ(flags.allow_origins,
            (std::vector<std::string>{"http://localhost:5173", "http://127.0.0.1:4173"}));
  EXPECT_EQ(flags.port, 1234);
  EXPECT_TRUE(flags.pprof);
}

TEST(ParseFlagsTest, StopsAtTheFirstNonFlag) {
  struct Case {
    std::vector<std::string> args;
    // The port stays 1 because parsing ends before --port=2. In the last case --bogus would be an
    // error if it were read, so success shows that nothing after "x" is looked at.
    int64_t port;
  } cases[] = {
      {{"--port=1", "extra", "--port=2"}, 1},
      {{"--port=1", "--", "--port=2"}, 1},
      {{"--port=1", "-", "--port=2"}, 1},
      {{"--port=1", "--verbose", "x", "--bogus"}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseOrDie(c.args).port, c.port) << testing::PrintToString(c.args);
  }
}

TEST(ParseFlagsTest, ParserErrors) {
  struct Case {
    std::vector<std::string> args;
    // The messages name a flag with one dash however it was typed, while a syntax error quotes the
    // whole argument. "09" fails as octal, and twenty nines are well formed but exceed 64 bits,
    // hence the different reason.
    std::string message;
  } cases[] = {
      {{"--bogus"}, "flag provided but not defined: -bogus"},
      {{"-port=abc"}, "invalid value \"abc\" for flag -port: parse error"},
      {{"--port", "0x"}, "invalid value \"0x\" for flag -port: parse error"},
      {{"--port=09"}, "invalid value \"09\" for flag -port: parse error"},
      {{"--port=1.5"}, "invalid value \"1.5\" for flag -port: parse error"},
      {{"--port=99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -port: value out of range"},
      {{"--port"}, "flag needs an argument: -port"},
      {{"--verbose=yes"}, "invalid boolean value \"yes\" for -verbose: parse error"},
      {{"---port=1"}, "bad flag syntax: ---port=1"},
      {{"-=1"}, "bad flag syntax: -=1"},
      {{"--Port=1"}, "flag provided but not defined: -Port"},  // names are case-sensitive
  };
  for (const Case& c : cases) {
    base::Result<Flags> flags = ParseFlags(c.args);
    ASSERT_FALSE(flags.ok()) << testing::PrintToString(c.args);
    EXPECT_EQ(flags.error().message(), c.message);
    // kCancelled is kept for help requests, so a caller can tell them from bad input.
    EXPECT_FALSE(flags.error().Is(base::ErrorKind::kCancelled));
  }
}

// "false" is a separate argument here and so the first non-flag: parsing ends at it, verbose stays
// true and the port keeps its default.
TEST(ParseFlagsTest, SwitchDoesNotTakeTheNextArgument) {
  Flags flags = ParseOrDie({"--verbose", "false", "--port=1"});
  EXPECT_TRUE(flags.verbose);
  EXPECT_EQ(flags.port, 8882);
}

TEST(ParseFlagsTest, HelpRequests) {
  for (std::string arg : {"-h", "--h", "-help", "--help"}) {
    // The help flag must win over the valid flag before it and end parsing before --bogus, whose
    // error would not be kCancelled.
    base::Result<Flags> flags = ParseFlags({"--port=1", arg, "--bogus"});
    ASSERT_FALSE(flags.ok()) << arg;
    EXPECT_TRUE(flags.error().Is(base::ErrorKind::kCancelled)) << arg;
  }
}

TEST(FlagUsageTest, ListsEveryFlagWithKindUsageAndDefault) {
  std::string usage = FlagUsage("zorv-backend");
  EXPECT_TRUE(usage.starts_with("Usage of zorv-backend:\n"));
  // Each fragment is searched for on its own, so the order of the flags is not checked. The
  // switches end right after their text: a default of false is not printed.
  for (std::string line : {
           "  -port int\n    \tport to listen on (default 8882)\n",
           "  -pprof\n    \tenable profiling\n",
           "  -verbose\n    \tverbose logging\n",
           "  -app-data-dir string\n",
           "(default \".\")\n",
           "(default \"./config\")\n",
           "(default \"./logs\")\n",
           "  -log-mode string\n    \tLog output mode ('console' or 'file') (default \"console\")\n",
           "  -allow-origin value\n",
       }) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace zorv::server
