/*
 * Owns one dynamic loader handle: Load obtains it, Symbol looks names up through it, and the
 * destructor gives it back.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace zorv::platform {

base::Result<std::unique_ptr<SharedLibrary>> SharedLibrary::Load(const std::string& name) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return base::Error("cannot load " + name + ": " + (reason ? reason : "unknown reason"),
                       base::ErrorKind::kUnavailable);
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace zorv::platform
