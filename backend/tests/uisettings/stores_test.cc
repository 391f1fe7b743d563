/*
 * Runs the global settings, per-connection settings and view-state stores against an SQLite
 * datastore in a temporary directory. The fixture is built anew for each test, so no stored value
 * carries over from one test to the next. Tests act mostly through the services, and go straight
 * to the datastore to see which root buckets exist or to plant text that the view-state store
 * cannot decode. Global settings need Init() before use; connection settings and view states are
 * used here without it.
 */
#include <gtest/gtest.h>

#include "connection/settings_bucket.h"
#include "datastore/datastore.h"
#include "support/temp_dir.h"
#include "uisettings/settings_store.h"
#include "uisettings/view_state_store.h"

namespace zorv::uisettings {
namespace {

constexpr char kConnection[] = "0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b";

// Checks kind and message together, so a rejection for another reason, such as an invalid key,
// does not pass. The ok() test comes first because error() is read only from a failed status.
bool IsInvalidConnectionID(const base::Status& status) {
  return !status.ok() && status.error().Is(base::ErrorKind::kInvalidArgument) &&
         status.error().message() == "connection id is not valid";
}

class StoresTest : public testing::Test {
 protected:
  // EXPECT is used because the ASSERT macros return from the enclosing function with a void
  // return, which a constructor does not allow.
  StoresTest() {
    auto db = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
    EXPECT_TRUE(db.ok());
    db_ = std::move(db.value());
  }

  // The transaction callback returns a status, so the answer leaves it through the captured
  // variable.
  bool RootBucketExists(const std::string& name) {
    bool exists = false;
    EXPECT_TRUE(db_->View([&](datastore::Tx& tx) {
      exists = tx.GetBucket(name).has_value();
      return base::Ok();
    }).ok());
    return exists;
  }

  // Writes raw text under the key the view-state store reads, going around its encoder, so that a
  // test can plant content the store would not write itself. A failed ASSERT leaves just this
  // helper; the calling test goes on.
  void PutStoredViewState(const std::string& text) {
    ASSERT_TRUE(db_->Update([&](datastore::Tx& tx) -> base::Status {
      auto bucket = connection::GetConnectionSettingsBucketForConnection(tx, kConnection);
      if (!bucket.ok()) return bucket.error();
      return bucket->Put("view_state", text);
    }).ok());
  }

  // Declared before db_ so that it is destroyed after it: the database is released before its
  // directory object goes away.
  testsupport::TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
};

TEST_F(StoresTest, GlobalSettingsDefaultsStoredValuesAndKeyErrors) {
  StorageService settings(*db_, logging::Logger());
  ASSERT_TRUE(settings.Init().ok());
  EXPECT_EQ(*settings.GetGlobalSetting("theme"), "dark");
  EXPECT_EQ(*settings.GetGlobalSetting("selectedNavigation"), "explorer");
  // A valid key with neither a stored value nor a default gives kNotFound, unlike "foo" below,
  // which is refused as a key.
  auto missing = settings.GetGlobalSetting("sidebarSize");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "key not found");
  EXPECT_TRUE(missing.error().Is(base::ErrorKind::kNotFound));

  ASSERT_TRUE(settings.SetGlobalSetting("sidebarSize", "240").ok());
  EXPECT_EQ(*settings.GetGlobalSetting("sidebarSize"), "240");
  ASSERT_TRUE(settings.SetGlobalSetting("theme", "").ok());
  EXPECT_EQ(*settings.GetGlobalSetting("theme"), "");  // hides the default

  EXPECT_EQ(settings.GetGlobalSetting("foo").error().message(), "key is not valid");
  EXPECT_EQ(settings.SetGlobalSetting("foo", "x").error().message(), "key is not valid");
  // The empty key has its own message, so it is caught before the check for known keys.
  EXPECT_EQ(settings.GetGlobalSetting("").error().message(), "key is required");
}

TEST_F(StoresTest, GlobalSettingsWithoutBucketFail) {
  StorageService settings(*db_, logging::Logger());  // Init not run
  // "theme" has a default, yet the read fails: the default stands in for a missing value, not for
  // a missing bucket.
  EXPECT_EQ(settings.GetGlobalSetting("theme").error().message(),
            "global ui settings bucket not found");
  EXPECT_EQ(settings.SetGlobalSetting("theme", "light").error().message(),
            "global ui settings bucket not found");
}

TEST_F(StoresTest, ConnectionSettingsLiveInTheirOwnBucket) {
  StorageService settings(*db_, logging::Logger());
  auto missing = settings.GetConnectionSetting(kConnection, "navigation.kvs_expanded");
  EXPECT_EQ(missing.error().message(), "key not found");
  // The read found no value but still left the connection's bucket behind, so even a get may write
  // to the database.
  EXPECT_TRUE(RootBucketExists(std::string("ui-settings.connection.") + kConnection));

  ASSERT_TRUE(settings.SetConnectionSetting(kConnection, "navigation.kvs_expanded", "true").ok());
  EXPECT_EQ(*settings.GetConnectionSetting(kConnection, "navigation.kvs_expanded"), "true");
  // "theme" is a valid global key; the two scopes accept different sets of keys.
  EXPECT_EQ(settings.GetConnectionSetting(kConnection, "theme").error().message(),
            "key is not valid");
}

TEST_F(StoresTest, MalformedConnectionIdsCreateNoBucket) {
  StorageService settings(*db_, logging::Logger());
  ViewStateStorageService view_states(*db_, connection::GetConnectionSettingsBucketForConnection,
                                      logging::Logger());
  // The near misses are the third id, one digit short at 35 characters, and the last, with a slash
  // in place of the first dash. Both would pass a check that is loose about length or separators.
  for (std::string id : {"x", "../etc", "0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8", "",
                         "0b6f3a52/1c1e-4f5e-9a3b-2d4c5e6f7a8b"}) {
    EXPECT_TRUE(IsInvalidConnectionID(settings.GetConnectionSetting(id, "navigation.kvs_expanded").status()))
        << id;
    EXPECT_TRUE(IsInvalidConnectionID(settings.SetConnectionSetting(id, "navigation.kvs_expanded", "1")));
    EXPECT_TRUE(IsInvalidConnectionID(view_states.GetViewState(id).status()));
    EXPECT_TRUE(IsInvalidConnectionID(view_states.SetViewState(id, ConnectionViewState{})));
    // Since a read with a valid id creates its bucket, the id has to be checked before the bucket
    // is opened.
    EXPECT_FALSE(RootBucketExists("ui-settings.connection." + id));
  }
  EXPECT_FALSE(RootBucketExists("connection_settings"));
}

TEST_F(StoresTest, ViewStateRoundTripAndFailureKinds) {
  ViewStateStorageService view_states(*db_, connection::GetConnectionSettingsBucketForConnection,
                                      logging::Logger());
  auto absent = view_states.GetViewState(kConnection);
  EXPECT_EQ(absent.error().message(), "view state not found");
  EXPECT_TRUE(absent.error().Is(base::ErrorKind::kNotFound));

  ConnectionViewState state;
  // connection_id is left unset here, yet the state read back carries it: the store takes it from
  // the id argument.
  state.tab_slots.id = "root";
  ASSERT_TRUE(view_states.SetViewState(kConnection, state).ok());
  auto read = view_states.GetViewState(kConnection);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->connection_id, kConnection);
  EXPECT_EQ(read->tab_slots.id, "root");

  // Two ways to be undecodable: text that is not JSON, and below it valid JSON with a number where
  // the slot id must be a string. Both count as data loss, not as a missing view state.
  PutStoredViewState("{not json");
  auto undecodable = view_states.GetViewState(kConnection);
  ASSERT_FALSE(undecodable.ok());
  EXPECT_TRUE(undecodable.error().Is(base::ErrorKind::kDataLoss));
  PutStoredViewState(R"({"tab_slots":{"id":5}})");
  EXPECT_TRUE(view_states.GetViewState(kConnection).error().Is(base::ErrorKind::kDataLoss));

  // The bucket function is passed in, so a database failure can be simulated. The error must come
  // through with its own message and neither of the other two kinds, or callers would take a
  // failing disk for an absent or damaged record.
  ViewStateStorageService broken(
      *db_,
      [](datastore::Tx&, std::string_view) -> base::Result<datastore::Bucket> {
        return base::Error("disk I/O error");
      },
      logging::Logger());
  auto failed = broken.GetViewState(kConnection);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "disk I/O error");
  EXPECT_FALSE(failed.error().Is(base::ErrorKind::kNotFound));
  EXPECT_FALSE(failed.error().Is(base::ErrorKind::kDataLoss));
}

}  // namespace
}  // namespace zorv::uisettings
