// Fields of a consumer configuration that older servers drop without a
// word: refused before the request by version, or found missing in the
// server's answer.
#include <gtest/gtest.h>

#include <string>

#include "stream/consumer_service.h"

namespace zorv::stream {
namespace {

TEST(ConsumerFieldsTest, NewerFieldsNeedTheirServerVersion) {
  struct Case {
    WireJson config;
    const char* version;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {{{"filter_subjects", {"a", "b"}}}, "2.9.10", R"(the server (version 2.9.10) does not support the consumer field "filter_subjects" (needs 2.10.0 or newer))"},
      {{{"filter_subjects", {"a", "b"}}}, "2.10.0", ""},
      {{{"filter_subjects", WireJson::array()}}, "2.9.10", ""},
      {{{"metadata", {{"k", "v"}}}}, "2.9.10", R"(the server (version 2.9.10) does not support the consumer field "metadata" (needs 2.10.0 or newer))"},
      {{{"pause_until", "2030-01-01T00:00:00Z"}}, "2.10.22", R"(the server (version 2.10.22) does not support the consumer field "pause_until" (needs 2.11.0 or newer))"},
      {{{"pause_until", "2030-01-01T00:00:00Z"}}, "2.11.0-RC.1", ""},
      {{{"priority_groups", {"g"}}}, "2.10.9", R"(the server (version 2.10.9) does not support the consumer field "priority_groups" (needs 2.11.0 or newer))"},
      // A version that cannot be read leaves the check to the answer.
      {{{"metadata", {{"k", "v"}}}}, "unknown", ""},
      {{{"description", "x"}, {"max_deliver", 3}}, "2.2.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.dump() + " on " + c.version);
    base::Status status = CheckConsumerFieldsSupported(c.config, c.version);
    if (*c.error == '\0') {
      EXPECT_TRUE(status.ok()) << status.error().message();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().message(), c.error);
    }
  }
}

TEST(ConsumerFieldsTest, DroppedFieldIsTheFirstRequestedFieldMissingFromTheAnswer) {
  const WireJson requested = {{"durable_name", "C"}, {"filter_subjects", {"a", "b"}}, {"metadata", {{"k", "v"}}}};
  EXPECT_EQ(DroppedConsumerField(requested, {{"durable_name", "C"}}), "filter_subjects");
  EXPECT_EQ(DroppedConsumerField(requested, {{"filter_subjects", {"a", "b"}}}), "metadata");
  // Servers add metadata of their own; what matters is that some came back.
  EXPECT_EQ(DroppedConsumerField(requested, {{"filter_subjects", {"a", "b"}},
                                             {"metadata", {{"k", "v"}, {"_nats.level", "1"}}}}),
            "");
  EXPECT_EQ(DroppedConsumerField({{"description", "x"}}, WireJson::object()), "");
}

}  // namespace
}  // namespace zorv::stream
