// A data file the build carries inside the program (backend/cmake/embed_json.cmake).
#pragma once

namespace zorv::base {

struct EmbeddedFile {
  const char* name;
  const char* text;  // the file's text unchanged
};

}  // namespace zorv::base
