// Decoding a checked YAML document into the typed manifest records.
#pragma once

#include <yaml-cpp/yaml.h>

#include "base/error.h"
#include "testingclient/manifest.h"

namespace zorv::testingclient {

// Fills manifest from root by kind (Publish, Request, Subscribe) and returns
// the first failure. Every field that can be read is read, also after a
// failure, so a document that failed the schema still decodes as far as it
// goes.
base::Status DecodeManifest(const YAML::Node& root, TestingClientManifest& manifest);

}  // namespace zorv::testingclient
