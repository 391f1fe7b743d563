/*
 * Checks which log level a line of backend output gets: the level written in the line if it is a
 * record, otherwise the one passed in for its stream. One table covers JSON records, console
 * records, the plain start note and near misses.
 */
#include "backend/backend_line.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::backend {
namespace {

using shell_log::Level;

// In rows with a recognised line, fallback differs from want, so code that just returned the
// fallback would fail them.
struct Case {
  std::string line;
  Level fallback;
  Level want;
};

TEST(BackendLineTest, TakesTheRecordsOwnLevelElseTheStreams) {
  // "fatal" has no level of its own and becomes kError. The near misses differ from a valid line
  // in one point, such as an unknown level name, DBGX for DBG, or a date and time with no text
  // after them.
  const Case cases[] = {
      Case{R"({"level":"debug","time":"2026-12-14T10:00:00Z","message":"ping sent"})", Level::kError, Level::kDebug},
      Case{R"({"level":"info","message":"x"})", Level::kError, Level::kInfo},
      Case{R"({"level":"warn","message":"x"})", Level::kError, Level::kWarn},
      Case{R"({"level":"error","message":"x"})", Level::kInfo, Level::kError},
      Case{R"({"level":"fatal","message":"x"})", Level::kInfo, Level::kError},
      Case{"2026-12-14T10:00:00.123+01:00 DBG ping sent", Level::kError, Level::kDebug},
      Case{"2026-12-14T10:00:00Z INF Starting traffic stats stream=ORDERS", Level::kError, Level::kInfo},
      Case{"2026-12-14T10:00:00Z WRN retry", Level::kError, Level::kWarn},
      Case{"2026-12-14T10:00:00Z ERR failed", Level::kInfo, Level::kError},
      // A note outside the records, as the backend writes at start.
      Case{"2026/12/14 10:00:00 Console logging DISABLED (logMode == 'file')", Level::kError, Level::kInfo},
      // Not records: the stream decides.
      Case{"panic: boom", Level::kError, Level::kError},
      Case{"2026/12/14 10:00:00", Level::kError, Level::kError},
      Case{"2026-12-14 10:00:00 not a note", Level::kError, Level::kError},
      Case{R"({"level":"loud","message":"x"})", Level::kError, Level::kError},
      Case{"{\"message\":\"no level\"}", Level::kInfo, Level::kInfo},
      Case{"DBG without a time", Level::kError, Level::kError},
      Case{"2026-12-14T10:00:00Z DBGX not a level", Level::kError, Level::kError},
      Case{"", Level::kInfo, Level::kInfo},
  };
  for (const Case& c : cases) EXPECT_EQ(LevelOfBackendLine(c.line, c.fallback), c.want) << c.line;
}

}  // namespace
}  // namespace zorv::backend
