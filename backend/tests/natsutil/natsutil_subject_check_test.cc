// The check every published subject passes before it is sent.
#include "natsutil/subject_check.h"

#include <gtest/gtest.h>

#include <string>

#include "base/ascii.h"

namespace zorv::natsutil {
namespace {

// Runs each subject through both checks. They must give the same reason and differ only in how the
// message begins, except for the empty subject.
TEST(SubjectCheckTest, PublishAndReplySubjects) {
  struct Case {
    std::string subject;
    const char* why;  // "" when it may be sent
  };
  // The subject with a zero byte is built with its length, 7 + 1 = 8. As a plain C string it would
  // end at "orders." and be refused for an empty token instead.
  const Case cases[] = {
      {"orders", ""},
      {"orders.new.eu", ""},
      {"orders.a*b.c>d", ""},  // wildcards only count as whole tokens
      {"orders.Zürich", ""},
      {"_INBOX.abc", ""},
      {"", "it is empty"},
      {"orders.New York", "it holds white space or a control character"},
      {"orders.new\r\nPUB x 1", "it holds white space or a control character"},
      {"orders.new\n", "it holds white space or a control character"},
      {"orders\t.new", "it holds white space or a control character"},
      {std::string("orders.\0", 8), "it holds white space or a control character"},
      {"orders.\x7f", "it holds white space or a control character"},
      {".orders", "it holds an empty token"},
      {"orders.", "it holds an empty token"},
      {"orders..new", "it holds an empty token"},
      {"orders.*", "a wildcard cannot be published to"},
      {">", "a wildcard cannot be published to"},
      {"orders.>.new", "a wildcard cannot be published to"},
  };
  for (const Case& c : cases) {
    const base::Status publish = CheckPublishSubject(c.subject);
    const base::Status reply = CheckReplySubject(c.subject);
    if (*c.why == '\0') {
      EXPECT_TRUE(publish.ok()) << c.subject;
      EXPECT_TRUE(reply.ok()) << c.subject;
      // An accepted subject has no error to compare.
      continue;
    }
    ASSERT_FALSE(publish.ok()) << c.subject;
    // The message shows the subject through Quote, so the expected text for line breaks and other
    // control characters follows whatever form Quote gives them.
    EXPECT_EQ(publish.error().message(), "Invalid Subject " + base::Quote(c.subject) + ": " + c.why);
    EXPECT_TRUE(publish.error().Is(base::ErrorKind::kInvalidArgument));
    // Leaving out the reply subject is allowed, so the empty string is refused for publishing
    // alone.
    if (c.subject.empty()) {
      EXPECT_TRUE(reply.ok()) << "no reply subject";
    } else {
      ASSERT_FALSE(reply.ok()) << c.subject;
      EXPECT_EQ(reply.error().message(), "Invalid Reply Subject " + base::Quote(c.subject) + ": " + c.why);
    }
  }
}

}  // namespace
}  // namespace zorv::natsutil
