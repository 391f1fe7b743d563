// The reference-moment layouts of time_now_format, on fixed moments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "template/time_layout.h"

namespace zorv::tmpl {
namespace {

// Tuesday, 5 March 2024, 09:07:03.120450000 at +01:00 named CET.
const Moment kMorning{2024, 3, 5, 9, 7, 3, 120450000, 2, 65, 3600, "CET"};
// Saturday, 30 December 2023, 23:59:59 UTC.
const Moment kUtcEvening{2023, 12, 30, 23, 59, 59, 0, 6, 364, 0, "UTC"};
// Wednesday, 1 May 2024, 12:00:00 at -05:30 with no zone name.
const Moment kNoon{2024, 5, 1, 12, 0, 0, 500000000, 3, 122, -19800, ""};

// An empty zone name makes MST fall back to the offset: -19800 seconds print as -0530. The Z forms
// write a bare Z at offset zero and the numeric offset otherwise. After the seconds, zeros keep a
// fixed number of digits, while nines drop trailing zeros, and the point too when nothing remains:
// .120450 gives .120 or .12, and a whole second just 59.
TEST(TimeLayoutTest, Elements) {
  struct Case {
    std::string_view layout;
    const Moment& moment;
    std::string_view want;
  } cases[] = {
      {"2006-01-02 15:04:05", kMorning, "2024-03-05 09:07:03"},
      {"06 1 2 3 4 5", kMorning, "24 3 5 9 7 3"},
      {"Jan January Mon Monday", kMorning, "Mar March Tue Tuesday"},
      {"_2|002", kMorning, " 5|065"},
      {"03:04 PM pm", kMorning, "09:07 AM am"},
      {"3PM", kUtcEvening, "11PM"},
      {"03 pm", kNoon, "12 pm"},
      {"MST -0700 -07:00 -07", kMorning, "CET +0100 +01:00 +01"},
      {"MST Z07:00 Z0700 Z07", kUtcEvening, "UTC Z Z Z"},
      {"MST Z07:00 -07:00", kNoon, "-0530 -05:30 -05:30"},
      {"05.000 05.999 05,000000", kMorning, "03.120 03.12 03,120450"},
      {"05.999", kUtcEvening, "59"},
      {"15h04 literal text!", kMorning, "09h07 literal text!"},
      {"2006-01-02T15:04:05Z07:00", kUtcEvening, "2023-12-30T23:59:59Z"},
      {"2006-01-02T15:04:05Z07:00", kMorning, "2024-03-05T09:07:03+01:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMoment(c.layout, c.moment), c.want) << c.layout;
}

// The table above spells this layout out, so a change to the constant itself would be noticed only
// here.
TEST(TimeLayoutTest, Rfc3339LayoutIsTheOneTheFunctionUses) {
  EXPECT_EQ(kRfc3339Layout, "2006-01-02T15:04:05Z07:00");
}

}  // namespace
}  // namespace zorv::tmpl
