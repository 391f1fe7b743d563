#pragma once

#include <string>

// Where this checkout and its build are. CMake writes the values into a
// generated source file, so that moving the checkout changes that one file
// and no test file's compile command (which keeps the compile cache shared
// between checkouts).
namespace zorv::testsupport {

// The zorv-backend program of this build.
const std::string& BackendBinary();
// The root of the source tree.
const std::string& SourceDir();

}  // namespace zorv::testsupport
