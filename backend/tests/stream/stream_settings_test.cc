// Per-stream settings through their routes, as stored in the database, and
// merged with the connection's settings for the message transformation.
#include <gtest/gtest.h>

#include <string>

#include "connection/settings_bucket.h"
#include "globalsettings/service.h"
#include "stream/stream_fixture.h"
#include "stream/stream_settings.h"
#include "stream/stream_settings_service.h"
#include "stream/transform_stream.h"

namespace zorv::stream {
namespace {

using OJson = nlohmann::ordered_json;

// Shared helpers that reach the stream settings bucket directly, so a test can compare the stored
// text with what the routes return, or plant text the routes would refuse.
class StreamSettingsTest : public StreamFeatureTest {
 protected:
  // Returns the raw stored text, or nullopt when the stream has no entry. It runs in Update rather
  // than a read-only transaction because CreateBucketIfNotExists may write, so merely looking can
  // leave an empty settings bucket behind. A bucket error fails the test through EXPECT_TRUE and
  // also yields nullopt.
  std::optional<std::string> Stored(const std::string& connection_id, const std::string& stream) {
    std::optional<std::string> value;
    EXPECT_TRUE(connected_.db().Update([&](datastore::Tx& tx) -> base::Status {
      auto bucket = connection::GetConnectionSettingsBucketForConnection(tx, connection_id);
      if (!bucket.ok()) return bucket.error();
      auto settings = bucket->CreateBucketIfNotExists(kStreamSettingsBucket);
      if (!settings.ok()) return settings.error();
      value = settings->Get(stream);
      return base::Ok();
    }).ok());
    return value;
  }
  // Writes the value as given, with no JSON check or trimming. ASSERT_TRUE needs a void function
  // and returns only from this helper, so the calling test carries on after a failure.
  void Store(const std::string& connection_id, const std::string& stream, const std::string& value) {
    ASSERT_TRUE(connected_.db().Update([&](datastore::Tx& tx) -> base::Status {
      auto bucket = connection::GetConnectionSettingsBucketForConnection(tx, connection_id);
      if (!bucket.ok()) return bucket.error();
      auto settings = bucket->CreateBucketIfNotExists(kStreamSettingsBucket);
      if (!settings.ok()) return settings.error();
      return settings->Put(stream, value);
    }).ok());
  }
};

TEST_F(StreamSettingsTest, DefaultsStoreAndTheConnectionsRealtimeChoice) {
  connection::StreamSettings realtime_off;
  realtime_off.realtime_mode_disabled = true;
  id_ = CreateConnection(realtime_off);

  // Nothing was saved for NEVER, so the realtime flag comes from the connection (true) while the
  // transformation flags are false. The unset command and dir are left out of the body rather than
  // sent as empty strings.
  auto fresh = Call("GET", "/streams/NEVER/settings");
  ASSERT_EQ(fresh.Status(), 200) << fresh.body();
  EXPECT_EQ(fresh.body(),
            R"({"realtime_mode_disabled":true,"message_transformation_settings":{"transform_in_lists":false,)"
            R"("override_command":false,"override_dir":false,"override_transform_in_lists":false}})"
            "\n");

  // The padding is deliberate: "  jq .  " must be stored as "jq .", and a dir made only of spaces
  // counts as unset and disappears.
  auto saved = Call("PUT", "/streams/ORDERS/settings",
                    R"({"realtime_mode_disabled":false,"message_transformation_settings":)"
                    R"({"command":"  jq .  ","dir":"   ","override_command":true,"transform_in_lists":true}})");
  ASSERT_EQ(saved.Status(), 204) << saved.body();
  // The comparison is on exact text, so it also fixes the key order of the stored form. A realtime
  // flag of false is stored as null, meaning the stream makes no choice of its own.
  EXPECT_EQ(Stored(id_, "ORDERS"),
            R"({"realtime_mode_disabled":null,"message_transformation_settings":{"command":"jq .",)"
            R"("transform_in_lists":true,"override_command":true,"override_dir":false,)"
            R"("override_transform_in_lists":false}})");
  auto read = Call("GET", "/streams/ORDERS/settings");
  ASSERT_EQ(read.Status(), 200);
  const OJson body = Body(read);
  // The PUT sent false, yet the read gives true: the stored null falls back to the connection's
  // setting, which disables realtime mode.
  EXPECT_EQ(body["realtime_mode_disabled"], true);
  EXPECT_EQ(body["message_transformation_settings"]["command"], "jq .");
  // Checked with contains because indexing a const JSON object by a missing key is undefined
  // behaviour in nlohmann::json.
  EXPECT_FALSE(body["message_transformation_settings"].contains("dir"));

  // Refused bodies store nothing.
  for (const char* bad : {"not json", R"({"message_transformation_settings":{"override_dir":"yes"}})",
                          R"({"message_transformation_settings":[]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Call("PUT", "/streams/OTHER/settings", bad).Status(), 400);
    EXPECT_FALSE(Stored(id_, "OTHER").has_value());
  }

  // A stored value that no longer decodes reads as empty settings.
  Store(id_, "BROKEN", "{broken");
  // The read still answers 200 with default flags instead of passing the decode failure on to the
  // caller.
  auto broken = Call("GET", "/streams/BROKEN/settings");
  ASSERT_EQ(broken.Status(), 200);
  EXPECT_EQ(Body(broken)["message_transformation_settings"]["override_command"], false);

  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  // Call addresses the connection held in id_, so this swap comes last; a step added below would
  // also hit the unknown connection. The route answers 500 here, not 404.
  id_ = unknown;
  auto missing = Call("GET", "/streams/ORDERS/settings");
  EXPECT_EQ(missing.Status(), 500);
  EXPECT_NE(missing.body().find("failed to get connection: "), std::string::npos) << missing.body();
}

TEST_F(StreamSettingsTest, MergeTakesOnlyOverriddenValues) {
  connection::StreamSettings connection_settings;
  // Positional order is dir, command, transform_in_lists. All three differ from the streams' own
  // values below, so each merged field shows which side it came from.
  connection_settings.message_transformation = {"/conn", "conn-cmd", true};
  const std::string id = CreateConnection(connection_settings);
  // The test and the service share one storage object, so what Save writes in the loop is what the
  // merge reads.
  auto storage = std::make_shared<const StreamSettingsStorage>(connected_.db(), logging::Logger());
  StreamSettingsService service(storage, *connected_.manager());

  struct Case {
    const char* what;
    StreamMessageTransformationSettings own;
    connection::MessageTransformationSettings merged;
  };
  // The four flags in own are transform_in_lists, override_command, override_dir and
  // override_transform_in_lists, in that order. An override flag decides alone, whatever the
  // value: in the last case the stream's false replaces the connection's true, while its empty
  // command is ignored because override_command is false.
  const Case cases[] = {
      {"no flags: the stream's values are ignored", {"/own", "own-cmd", false, false, false, false},
       {"/conn", "conn-cmd", true}},
      {"command only", {"/own", "own-cmd", false, true, false, false}, {"/conn", "own-cmd", true}},
      {"an empty overriding command clears it", {"", "", false, true, false, false}, {"/conn", "", true}},
      {"folder and list flag", {"/own", "", false, false, true, true}, {"/own", "conn-cmd", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamSettings settings;
    settings.message_transformation = c.own;
    // Every case saves under the same stream "S", so each one replaces the settings of the case
    // before.
    ASSERT_TRUE(storage->Save(id, "S", settings).ok());
    auto merged = service.MergedTransformationSettings(id, "S");
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    EXPECT_EQ(merged->dir, c.merged.dir);
    EXPECT_EQ(merged->command, c.merged.command);
    EXPECT_EQ(merged->transform_in_lists, c.merged.transform_in_lists);
  }
}

TEST_F(StreamSettingsTest, TransformerIsMadeOnlyForACommand) {
  auto global = globalsettings::Service::New(connected_.db(), logging::Logger());
  ASSERT_TRUE(global.ok()) << global.error().message();
  // A command of only whitespace counts as no command, even with the list flag on. The result is
  // then a success holding a null pointer, so callers must test the pointer as well as the status.
  const connection::MessageTransformationSettings blank{"", " \t ", true};
  auto none =
      MakeStreamTransformer(platform::Env::Default(), base::Context::Background(), blank, *global, logging::Logger());
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_EQ(none->get(), nullptr);

  // Runs a real tr command, which must exist on the test machine; it turns the payload "orders"
  // into "ORDERS".
  const connection::MessageTransformationSettings upper{connected_.dir().path(), "tr a-z A-Z", false};
  auto made =
      MakeStreamTransformer(platform::Env::Default(), base::Context::Background(), upper, *global, logging::Logger());
  ASSERT_TRUE(made.ok()) << made.error().message();
  // Stops the test before a null transformer could be handed to TransformMessageData.
  ASSERT_NE(made->get(), nullptr);
  TransformedData out = TransformMessageData(made->get(), false, upper, "orders", "orders.1", "ORDERS");
  EXPECT_EQ(out.data, "ORDERS");
  EXPECT_TRUE(out.transformed);
  EXPECT_TRUE(out.error.ok());
}

}  // namespace
}  // namespace zorv::stream
