/*
 * Checks global settings at three levels: the MessagePack bytes in the database, the JSON form of
 * the API, and the service that joins them to a datastore. The expected bytes are built by hand in
 * StoredForm, so the encoder is never measured against itself. The service tests share a fixture
 * with a database of its own for each test, and read the raw record beside the service's answers.
 * That is how they tell what was stored from what a read makes of it.
 */
#include "globalsettings/settings.h"

#include <gtest/gtest.h>

#include "datastore/datastore.h"
#include "globalsettings/dto.h"
#include "globalsettings/service.h"
#include "support/temp_dir.h"

namespace zorv::globalsettings {
namespace {

// Takes ints because a value such as 0x82 in a list of char would be a narrowing error where char
// is signed.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// {"NSC": {"BinaryPath": <path>}, "WindowsShell": <shell>} with fixstr texts.
std::string StoredForm(const std::string& path, const std::string& shell) {
  // 0x82 opens a map of two entries and 0x81 the nested map of one; 0xa3 and 0xaa announce texts
  // of 3 and 10 bytes.
  std::string out = Bytes({0x82, 0xa3}) + "NSC" + Bytes({0x81, 0xaa}) + "BinaryPath";
  // A fixstr keeps its length in the low five bits, so both arguments must be shorter than 32
  // bytes. "/opt/nsc" has 8 and gives 0xa8.
  out += static_cast<char>(0xa0 | path.size());
  out += path;
  out += static_cast<char>(0xac) + std::string("WindowsShell");
  out += static_cast<char>(0xa0 | shell.size());
  out += shell;
  return out;
}

// Encoding and decoding are each compared with the handmade bytes, so a mistake made alike in both
// directions cannot cancel itself out.
TEST(SettingsEncodingTest, StoredFormIsAMessagePackMapInFieldOrder) {
  const GlobalSettings settings{NscSettings{"/opt/nsc"}, "wsl"};
  EXPECT_EQ(EncodeSettings(settings), StoredForm("/opt/nsc", "wsl"));
  auto decoded = DecodeSettings(StoredForm("/opt/nsc", "wsl"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->nsc.binary_path, "/opt/nsc");
  EXPECT_EQ(decoded->windows_shell, "wsl");
}

TEST(SettingsEncodingTest, LongTextsUseLongerStringFormats) {
  // 40 bytes exceed the 31 that a fixstr can announce, which forces the next longer format.
  const std::string path(40, 'p');
  const std::string encoded = EncodeSettings(GlobalSettings{NscSettings{path}, ""});
  // str8: 0xd9 and a one-byte length.
  EXPECT_NE(encoded.find(Bytes({0xd9, 40}) + path), std::string::npos);
  EXPECT_EQ(DecodeSettings(encoded)->nsc.binary_path, path);
}

TEST(SettingsEncodingTest, UnknownKeysSkippedMissingKeysEmpty) {
  // {"Extra": 5, "WindowsShell": "powershell"}
  const std::string stored = Bytes({0x82, 0xa5}) + "Extra" + Bytes({0x05, 0xac}) + "WindowsShell" +
                             Bytes({0xaa}) + "powershell";
  auto decoded = DecodeSettings(stored);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(decoded->nsc.binary_path, "");
  EXPECT_EQ(decoded->windows_shell, "powershell");

  // The map promises two entries and the key three bytes, but the input ends there.
  EXPECT_FALSE(DecodeSettings(Bytes({0x82, 0xa3})).ok());  // cut short
  // The key is a known one, but its value is the integer 7 where a text belongs.
  EXPECT_FALSE(DecodeSettings(Bytes({0x81, 0xac}) + "WindowsShell" + Bytes({0x07})).ok());
}

TEST(SettingsDtoTest, JsonKeysAndReading) {
  const GlobalSettingsDTO dto = GlobalSettingsToDTO(GlobalSettings{NscSettings{"/bin"}, "cmd"});
  EXPECT_EQ(ToJSON(dto).dump(), R"({"nsc":{"binary_path":"/bin"},"windows_shell":"cmd"})");

  // Keys match in any case, a missing or null field reads as empty, and unknown keys are ignored.
  // The shell's text is not checked against a list, so "bash" passes; a body of null reads like an
  // empty object.
  const struct {
    const char* body;
    const char* path;
    const char* shell;
  } cases[] = {
      {R"({"nsc":{"binary_path":"/x"},"windows_shell":"wsl"})", "/x", "wsl"},
      {R"({"NSC":{"Binary_Path":"/y"},"Windows_Shell":"powershell"})", "/y", "powershell"},
      {R"({"windows_shell":"bash"})", "", "bash"},
      {R"({"nsc":null,"windows_shell":null,"other":1})", "", ""},
      {"null", "", ""},
  };
  for (const auto& c : cases) {
    auto read = GlobalSettingsDTOFromJSON(nlohmann::ordered_json::parse(c.body));
    ASSERT_TRUE(read.ok()) << c.body;
    EXPECT_EQ(read->nsc.binary_path, c.path);
    EXPECT_EQ(read->windows_shell, c.shell);
  }
  // A wrong type is an error at each level: the field, the nested object and the body itself.
  for (const char* body : {R"({"windows_shell":5})", R"({"nsc":"x"})", "[1]"}) {
    EXPECT_FALSE(GlobalSettingsDTOFromJSON(nlohmann::ordered_json::parse(body)).ok()) << body;
  }
}

// Opens a new database in a new directory for each test, so no test sees another's record.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    ds_ = std::move(opened).value();
  }

  // Reads the record past the service. A missing bucket or key gives the empty string, which no
  // StoredForm equals, so a record that was never written fails the comparison.
  std::string StoredBytes() {
    std::string bytes;
    EXPECT_TRUE(ds_->View([&bytes](datastore::Tx& tx) -> base::Status {
      auto bucket = tx.GetBucket(kBucketName);
      if (bucket) bytes = bucket->Get(kRecordKey).value_or("");
      return base::Ok();
    }).ok());
    return bytes;
  }

  // Declared before the datastore, because members are destroyed in reverse order and the database
  // must close while its directory object still exists.
  testsupport::TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> ds_;
};

TEST_F(ServiceTest, FreshDatabaseGetsTheDefaultRecord) {
  auto service = Service::New(*ds_, logging::Logger());
  ASSERT_TRUE(service.ok()) << service.error().message();
  // Checked before the first Get, so it is New that wrote the default record, not a later read.
  EXPECT_EQ(StoredBytes(), StoredForm("", "cmd"));
  auto settings = service->Get();
  ASSERT_TRUE(settings.ok());
  // Get wraps an optional in a result, so both layers are checked before the value is used.
  ASSERT_TRUE(settings->has_value());
  EXPECT_EQ((*settings)->windows_shell, "cmd");
  EXPECT_EQ((*settings)->nsc.binary_path, "");
}

TEST_F(ServiceTest, SaveIsSeenByEveryServiceAndEmptyShellReadsCmd) {
  auto first = Service::New(*ds_, logging::Logger());
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->Save(GlobalSettings{NscSettings{"/opt/nsc"}, ""}).ok());
  // The empty shell is stored as given. "cmd" appears only when the record is read, as the last
  // check of this test shows.
  EXPECT_EQ(StoredBytes(), StoredForm("/opt/nsc", ""));

  // A second service over the same database neither resets nor caches.
  auto second = Service::New(*ds_, logging::Logger());
  ASSERT_TRUE(second.ok());
  auto settings = second->Get();
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ((*settings)->nsc.binary_path, "/opt/nsc");
  EXPECT_EQ((*settings)->windows_shell, "cmd");
}

TEST_F(ServiceTest, UndecodableRecordFailsNew) {
  // Written before any service exists, so New meets the bytes as an existing record and has to
  // report them instead of starting with defaults.
  ASSERT_TRUE(ds_->Update([](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kBucketName);
    return bucket->Put(kRecordKey, "\xc1 not msgpack");
  }).ok());
  auto service = Service::New(*ds_, logging::Logger());
  EXPECT_FALSE(service.ok());
}

}  // namespace
}  // namespace zorv::globalsettings
