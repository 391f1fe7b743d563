// A CPU profile in the pprof format, written by gperftools' profiler when its
// library (libprofiler.so.0) is installed; it is looked up at run time so
// the build does not need it.
#pragma once

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "platform/shared_library.h"

namespace zorv::server {

class CpuProfiler {
 public:
  // Starts profiling into the file (see CreateProfileFile). Fails with kind
  // kUnavailable when the library is missing, otherwise with the reason.
  static base::Result<std::unique_ptr<CpuProfiler>> Start(const std::filesystem::path& file);
  // Stops profiling and flushes the profile.
  ~CpuProfiler();

 private:
  CpuProfiler(std::unique_ptr<platform::SharedLibrary> library, void (*stop)())
      : library_(std::move(library)), stop_(stop) {}
  std::unique_ptr<platform::SharedLibrary> library_;  // unloaded after stop_ ran
  void (*stop_)();
};

// Creates or truncates the profile file with mode 0600.
base::Status CreateProfileFile(const std::filesystem::path& file);

}  // namespace zorv::server
