// Inputs the testing-client API tests share.
#pragma once

#include <string>

namespace zorv::testingclient {

inline const std::string kBase = "/api/testing_client";

// A manifest the backend accepts: publish "hello" to orders.new.
inline constexpr char kValidPublish[] =
    "kind: Publish\nversion: manifest.testingclient.zorv/v1\nmetadata: {name: Orders}\n"
    "spec:\n  subject: {fromString: orders.new}\n  data: {fromString: hello}\n";

}  // namespace zorv::testingclient
