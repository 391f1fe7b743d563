// A shared library loaded at run time, so the build does not need it.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace zorv::platform {

class SharedLibrary {
 public:
  // Loads the library by its file name (searched as the dynamic loader
  // does); fails with kind kUnavailable when it cannot be loaded.
  static base::Result<std::unique_ptr<SharedLibrary>> Load(const std::string& name);
  // Unloads the library: no symbol of it may be used afterwards.
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of a symbol the library exports, or null.
  void* Symbol(const char* name) const;

  template <typename Function>
  Function* FunctionNamed(const char* name) const {
    return reinterpret_cast<Function*>(Symbol(name));
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace zorv::platform
