// The testing client's routes in process over an environment that fails or
// races on demand, with one collection "Orders" in the folder the test
// names: for the faults the real system gives only now and then.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "feature/routes.h"
#include "httputil/http.h"
#include "support/connected_services.h"
#include "support/recording_writer.h"
#include "testingclient/api_inputs.h"
#include "testingclient/feature.h"

namespace zorv::testingclient {

struct Answer {
  int status = 0;
  std::string body;
};

// TestEnv is an Env the test drives; it outlives the routes over it.
template <typename TestEnv>
class RoutesOverEnvTest : public ::testing::Test {
 protected:
  // Starts the routes over env_ and makes the collection in `folder`.
  void StartWithCollectionIn(const std::string& folder) {
    ASSERT_TRUE(connected_.Open().ok());
    feature::Services services = connected_.Services();
    services.env = &env_;
    feature::Routes routes(router_);
    ASSERT_TRUE(Start(services, routes).ok());
    std::filesystem::create_directories(folder);
    const std::string body = nlohmann::json{{"name", "Orders"}, {"abs_dir", folder}}.dump();
    Answer created = Call("POST", kBase + "/collections", body);
    ASSERT_EQ(created.status, 200) << created.body;
    collection_route_ = kBase + "/collections/" + nlohmann::json::parse(created.body).value("id", "");
  }

  Answer Call(const std::string& method, const std::string& target, const std::string& body = "") {
    testsupport::RecordingWriter w;
    httputil::Request r = testsupport::MakeRequest(method, target);
    r.body = body;
    router_.ServeHTTP(w, r);
    return {w.Status(), w.body()};
  }

  TestEnv env_;
  testsupport::ConnectedServices connected_;
  httputil::Router router_;
  std::string collection_route_;
};

}  // namespace zorv::testingclient
