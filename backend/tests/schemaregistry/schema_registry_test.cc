/*
 * Checks the schemas built into the program against the schema folder in the source tree, then
 * uses them to validate documents. SchemaNames and SchemaText give the embedded set, SearchSchemas
 * filters its names, and ValidateDocument returns a verdict with error lines that begin with a
 * JSON pointer when they concern a place in the document. Much of the data sits at the edges of
 * 64-bit integers, where a detour through double would lose the difference between neighbours.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json_pointer.h"
#include "schemaregistry/registry.h"
#include "schemaregistry/validate.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace zorv::schemaregistry {
namespace {

namespace fs = std::filesystem;

const fs::path kSchemaFolder = fs::path(testsupport::SourceDir()) / "backend/src/schemaregistry/nats/schemas";
constexpr char kStreamConfig[] = "io.nats.jetstream.api.v1.stream_configuration";

// With start position 0, rfind can only match at the beginning, so a prefix found later in an
// error does not count.
bool HasErrorStartingWith(const ValidationResult& result, const std::string& prefix) {
  return std::any_of(result.errors.begin(), result.errors.end(),
                     [&](const std::string& error) { return error.rfind(prefix, 0) == 0; });
}

std::string Joined(const ValidationResult& result) {
  std::string out;
  for (const auto& error : result.errors) out += error + "\n";
  return out;
}

TEST(SchemaRegistryTest, EmbedsEveryFileOfTheSchemaFolderUnchanged) {
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSchemaFolder)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    // The path below the folder becomes the name: jetstream/api/v1/stream_configuration.json turns
    // into io.nats.jetstream.api.v1.stream_configuration.
    std::string name = "io.nats." + fs::relative(entry.path(), kSchemaFolder).replace_extension().string();
    std::replace(name.begin(), name.end(), '/', '.');
    auto text = SchemaText(name);
    ASSERT_TRUE(text.ok()) << name << ": " << text.error().message();
    // Comparing inside EXPECT_TRUE keeps two whole schema texts out of the failure output; the
    // name is enough to find the file.
    EXPECT_TRUE(*text == testsupport::ReadFileText(entry.path().string())) << name;
  }
  // The lower bound catches a wrong or nearly empty folder, for which the loop would pass without
  // checking much. Equal counts then rule out embedded names that have no file.
  EXPECT_GT(files, 80u);
  EXPECT_EQ(SchemaNames().size(), files);
  EXPECT_TRUE(std::is_sorted(SchemaNames().begin(), SchemaNames().end()));
}

TEST(SchemaRegistryTest, EverySchemaCompiles) {
  for (const auto& name : SchemaNames()) {
    // With exceptions turned off, broken JSON yields a discarded value, which is not an object and
    // so fails the next check.
    auto doc = nlohmann::json::parse(*SchemaText(name), nullptr, false);
    EXPECT_TRUE(doc.is_object()) << name;
    // An empty object may well be invalid against a schema. That is fine here: validating it
    // forces the schema to compile, and only a compile error counts.
    ValidationResult result = ValidateDocument(name, "{}");
    EXPECT_FALSE(HasErrorStartingWith(result, "could not compile")) << name << ": " << Joined(result);
  }
}

TEST(SchemaRegistryTest, NamesOutsideTheEmbeddedSetAreNotFound) {
  const std::string names[] = {"../../etc/passwd",
                               "io.nats.../../etc/passwd",
                               "io.nats.jetstream.api.v1.nope",
                               "io.nats.jetstream/api/v1/stream_configuration",
                               "jetstream.api.v1.stream_configuration",
                               "io.nats.jetstream.api.v1.stream_configuration.json",
                               ""};
  for (const auto& name : names) {
    auto text = SchemaText(name);
    ASSERT_FALSE(text.ok()) << name;
    EXPECT_TRUE(text.error().Is(base::ErrorKind::kNotFound)) << name;
  }
  // Two messages are told apart: a name without the io.nats. prefix is an unsupported type, while
  // one with the prefix but no schema behind it is a missing file.
  EXPECT_EQ(SchemaText("../x").error().message(), "unsupported schema type \"../x\"");
  EXPECT_EQ(SchemaText("io.nats.x").error().message(), "schema \"io.nats.x\": file does not exist");

  // An unknown schema comes back as an ordinary invalid result with exactly one error, so callers
  // need no second failure path.
  ValidationResult unknown = ValidateDocument("../x", "{}");
  EXPECT_FALSE(unknown.valid);
  EXPECT_EQ(unknown.errors, std::vector<std::string>{"unknown schema: unsupported schema type \"../x\""});
}

TEST(SchemaRegistryTest, ValidatesStreamConfigurations) {
  struct Case {
    const char* document;
    bool valid;
    const char* error_prefix;  // for invalid ones
  };
  // Holds the fields shared by all cases. Each case is an object left open after a comma, and the
  // loop appends these fields and the closing brace.
  const std::string base =
      R"("retention":"limits","max_consumers":-1,"max_msgs":-1,"max_bytes":-1,"max_age":0,"storage":"file")";
  const Case cases[] = {
      {R"({"name":"ORDERS","subjects":["orders.>"],"num_replicas":1,)", true, ""},
      // Above INT64_MAX, at the schema's unsigned 64-bit maximum.
      {R"({"name":"ORDERS","first_seq":18446744073709551615,"num_replicas":1,)", true, ""},
      {R"({"name":"ORDERS","num_replicas":"one",)", false, "/num_replicas: "},
      {R"({"name":"ORDERS","num_replicas":6,)", false, "/num_replicas: "},
      {R"({"name":"ORDERS","num_replicas":1,"subjects":["a",7],)", false, "/subjects/1: "},
      {R"({"name":"ORDERS","num_replicas":1,"max_msg_size":2147483648,)", false, "/max_msg_size: "},
      // Signed 64-bit fields: INT64_MAX passes, one more does not.
      {R"({"name":"ORDERS","num_replicas":1,"max_msgs_per_subject":9223372036854775807,)", true, ""},
      {R"({"name":"ORDERS","num_replicas":1,"max_msgs_per_subject":9223372036854775808,)", false,
       "/max_msgs_per_subject: "},
      {R"({"name":"ORDERS","num_replicas":1,"max_msgs_per_subject":18446744073709551615,)", false,
       "/max_msgs_per_subject: "},
      {R"({"name":"ORDERS","num_replicas":1,"max_msgs_per_subject":9223372036854770000,)", true, ""},
      {R"({"name":"ORDERS","first_seq":9223372036854775808,"num_replicas":1,)", true, ""},
  };
  // As doubles, 9223372036854775807 and 9223372036854775808 are both 2^63, so a validator
  // comparing doubles would give these two cases the same verdict. The limit depends on the field
  // too: 9223372036854775808 is refused for max_msgs_per_subject but accepted for first_seq, which
  // is unsigned.
  for (const auto& c : cases) {
    std::string document = std::string(c.document) + base + "}";
    ValidationResult result = ValidateDocument(kStreamConfig, document);
    EXPECT_EQ(result.valid, c.valid) << document << "\n" << Joined(result);
    if (!c.valid) EXPECT_TRUE(HasErrorStartingWith(result, c.error_prefix)) << document << "\n" << Joined(result);
    if (c.valid) EXPECT_TRUE(result.errors.empty());
  }
}

TEST(SchemaRegistryTest, ReportsTheInstanceLocationInsideAOneOf) {
  // Only memory has the wrong type here. The errors must lead to that field, not stop at the
  // summary that no branch of the oneOf matched.
  ValidationResult result = ValidateDocument("io.nats.jetstream.api.v1.account_info_response",
                                             R"({"type":"io.nats.jetstream.api.v1.account_info_response",
                                                 "memory":"lots","storage":0,"streams":0,"consumers":0,
                                                 "limits":{},"api":{"total":0,"errors":0}})");
  EXPECT_FALSE(result.valid);
  EXPECT_TRUE(HasErrorStartingWith(result, "/memory: ")) << Joined(result);
  EXPECT_FALSE(HasErrorStartingWith(result, "Failed to validate against any child schemas")) << Joined(result);
}

TEST(SchemaRegistryTest, ADocumentThatIsNotJsonIsOneError) {
  ValidationResult result = ValidateDocument(kStreamConfig, "hello");
  EXPECT_FALSE(result.valid);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].rfind("could not marshal data: ", 0), 0u) << result.errors[0];
}

TEST(SchemaRegistryTest, SearchesNamesByRegularExpression) {
  // An empty pattern matches every name, and the comparison also requires the sorted order to be
  // kept.
  auto all = SearchSchemas("");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, SchemaNames());

  auto responses = SearchSchemas("stream_.*_response");
  ASSERT_TRUE(responses.ok());
  EXPECT_FALSE(responses->empty());
  for (const auto& name : *responses) {
    EXPECT_NE(name.find("io.nats.jetstream.api.v1.stream_"), std::string::npos) << name;
    EXPECT_NE(name.find("_response"), std::string::npos) << name;
  }
  // An unclosed group is a malformed expression, which must be an error and not an empty list of
  // matches.
  EXPECT_FALSE(SearchSchemas("(").ok());
}

TEST(SchemaRegistryTest, PointersAndLargeIntegers) {
  // The root marker adds nothing and the brackets are dropped. Inside a key "/" is written "~1"
  // and "~" is written "~0", so that a key such as a/b stays one step of the pointer.
  EXPECT_EQ(base::JsonPointerFromContext({"<root>"}), "");
  EXPECT_EQ(base::JsonPointerFromContext({"<root>", "[config]", "[subjects]", "[0]"}), "/config/subjects/0");
  EXPECT_EQ(base::JsonPointerFromContext({"<root>", "[a/b]", "[c~d]"}), "/a~1b/c~0d");

  auto doc = nlohmann::json::parse(
      R"({"a":18446744073709551615,"b":[9223372036854775808],"c":9223372036854775807,"d":-1,"e":5})");
  // Values above INT64_MAX come down to it, while INT64_MAX itself moves to 9223372036854774784,
  // which is 2^63 - 1024, the largest double below 2^63. The two therefore stay different even
  // after conversion to double. Small and negative numbers are left alone.
  ClampLargeIntegers(doc);
  EXPECT_EQ(doc.dump(), R"({"a":9223372036854775807,"b":[9223372036854775807],"c":9223372036854774784,"d":-1,"e":5})");
}

}  // namespace
}  // namespace zorv::schemaregistry
