// Compiling the template fields of a decoded spec (subject, header keys and
// values, payload text and file path) with the template engine, each parse
// error located at the line of its YAML scalar.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

#include "template/engine.h"
#include "testingclient/manifest.h"

namespace zorv::testingclient {

struct LocatedTemplateError {
  int line = 0;         // 1-based line of the scalar in the manifest
  std::string path;     // $.spec.data.fromString
  std::string message;  // "template error in line 2: ..."

  // "at \"path\" (line N): message", or "line N: message" without a path.
  std::string Text() const;
};

// Fills the compiled slots of manifest.spec from the nodes under root and
// returns every field's error.
std::vector<LocatedTemplateError> CompileTemplateFields(const tmpl::TemplateEngine& engine, const YAML::Node& root,
                                                        TestingClientManifest& manifest);

}  // namespace zorv::testingclient
