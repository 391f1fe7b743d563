// A deleted connection's filter sets against a process that ends right after
// the connection's deletion: a child process deletes the connection and
// ends at once, then the parent opens the same database as the next start
// would.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection/records.h"
#include "feature/routes.h"
#include "filtersets/feature.h"
#include "filtersets/storage.h"
#include "httputil/http.h"
#include "support/connected_services.h"

namespace zorv::filtersets {
namespace {

FilterSet SetOf(const std::string& id, const std::string& scope, const std::string& connection_id,
                const std::string& stream_name) {
  FilterSet set;
  set.id = id;
  set.name = id;
  set.scope = scope;
  set.filters = {{"subject", "orders.>"}};
  set.connection_id = connection_id;
  set.stream_name = stream_name;
  return set;
}

// Starts the filter sets feature over the services, as the backend's start
// does.
void StartFilterSets(testsupport::ConnectedServices& connected, httputil::Router& router) {
  feature::Routes routes(router);
  ASSERT_TRUE(Start(connected.Services(), routes).ok());
}

std::vector<std::string> StoredIDs(testsupport::ConnectedServices& connected) {
  FilterSetStorage storage(connected.db(), logging::Logger());
  auto all = storage.GetAllFilterSets();
  EXPECT_TRUE(all.ok());
  std::vector<std::string> ids;
  if (all.ok()) {
    for (const FilterSet& set : *all) ids.push_back(set.id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(FilterSetsOfADeletedConnectionTest, AProcessEndingRightAfterTheDeletionLeavesNoneUnderTheDeletedID) {
  testsupport::ConnectedServices connected;
  ASSERT_TRUE(connected.Open().ok());
  const std::string deleted = connected.AddConnection("nats://127.0.0.1:4222", "app", "secret", "deleted");
  const std::string kept = connected.AddConnection("nats://127.0.0.1:4222", "app", "secret", "kept");
  {
    FilterSetStorage storage(connected.db(), logging::Logger());
    for (FilterSet set : {SetOf("a-global", kScopeGlobal, deleted, "ORDERS"),
                          SetOf("b-connection", kScopeConnection, deleted, "ORDERS"),
                          SetOf("c-stream", kScopeStream, deleted, "ORDERS"),
                          SetOf("d-other-connection", kScopeConnection, kept, "ORDERS")}) {
      ASSERT_TRUE(storage.SaveFilterSet(set).ok());
    }
  }
  connected.End();

  // The child's process ends in the first deletion callback: after the
  // record's transaction and before anything that runs later.
  EXPECT_EXIT(
      {
        if (!connected.Open().ok()) std::_Exit(3);
        connected.manager()->RegisterConnectionDeletionCallback([](const std::string&) { std::_Exit(0); });
        httputil::Router router;
        StartFilterSets(connected, router);
        connected.records()->DeleteConnection(deleted).IgnoreError();
        std::_Exit(2);
      },
      testing::ExitedWithCode(0), "");

  ASSERT_TRUE(connected.Open().ok());
  EXPECT_FALSE(connected.records()->GetConnectionWithoutStatus(deleted).ok());
  EXPECT_TRUE(connected.records()->GetConnectionWithoutStatus(kept).ok());
  EXPECT_EQ(StoredIDs(connected), (std::vector<std::string>{"a-global", "d-other-connection"}))
      << "a global set stays; the deleted connection's own and its streams' sets are gone";
}

}  // namespace
}  // namespace zorv::filtersets
