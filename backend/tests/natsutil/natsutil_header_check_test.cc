// The check every header field of a published message passes before it is
// sent.
#include "natsutil/header_check.h"

#include <gtest/gtest.h>

#include <string>

#include "base/ascii.h"

namespace zorv::natsutil {
namespace {

// Names are held to a narrower set than values: a space or a non-ASCII byte is refused in a name
// but passes in a value, as in New York and Zürich.
TEST(HeaderCheckTest, NamesAndValues) {
  struct Case {
    std::string name;
    std::string value;
    const char* why;  // "" when it may be sent
  };
  // A line break in either part would end the header line and let the rest count as a further
  // header, here Nats-Msg-Id. The NUL case passes its length, 3, because a string built from the
  // bare pointer would end at the NUL; its literal is split so that the 2 does not join the octal
  // escape.
  const Case cases[] = {
      {"X-Order", "42", ""},
      {"X-Order", "", ""},
      {"X-Order", "New York\tNY", ""},
      {"X-Order", "Zürich", ""},
      {"", "42", "its name is empty"},
      {"X Order", "42", "its name holds white space, a control character or a non-ASCII byte"},
      {"X-Örder", "42", "its name holds white space, a control character or a non-ASCII byte"},
      {"X-Order\r\nNats-Msg-Id", "1", "its name holds white space, a control character or a non-ASCII byte"},
      {"X:Order", "42", "its name holds a colon"},
      {"X-Order", "42\r\nNats-Msg-Id: 1", "its value holds a line break or a control character"},
      {"X-Order", "42\n", "its value holds a line break or a control character"},
      {"X-Order", std::string("4\0" "2", 3), "its value holds a line break or a control character"},
      {"X-Order", "42\x7f", "its value holds a line break or a control character"},
  };
  for (const Case& c : cases) {
    const base::Status checked = CheckHeaderField(c.name, c.value);
    if (*c.why == '\0') {
      EXPECT_TRUE(checked.ok()) << c.name << ": " << c.value;
      continue;
    }
    // Ends the test on a field wrongly accepted, since the checks below need an error to read.
    ASSERT_FALSE(checked.ok()) << c.name << ": " << c.value;
    // The message quotes the refused name and gives the reason, but leaves the value out.
    EXPECT_EQ(checked.error().message(), "Invalid Header " + base::Quote(c.name) + ": " + c.why);
    EXPECT_TRUE(checked.error().Is(base::ErrorKind::kInvalidArgument));
  }
}

}  // namespace
}  // namespace zorv::natsutil
