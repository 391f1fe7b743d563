/*
 * Loads the gperftools library, resolves its start and stop functions by name, and ties a running
 * profile to the lifetime of a CpuProfiler object.
 */
#include "server/cpu_profiler.h"

#include "platform/private_files.h"

namespace zorv::server {

base::Status CreateProfileFile(const std::filesystem::path& file) {
  return platform::ResetPrivateFile(file);
}

base::Result<std::unique_ptr<CpuProfiler>> CpuProfiler::Start(const std::filesystem::path& file) {
  auto library = platform::SharedLibrary::Load("libprofiler.so.0");
  if (!library.ok()) {
    return base::Error("CPU profiler library libprofiler.so.0 (gperftools) is not installed",
                       base::ErrorKind::kUnavailable);
  }
  auto start = (*library)->FunctionNamed<int(const char*)>("ProfilerStart");
  auto stop = (*library)->FunctionNamed<void()>("ProfilerStop");
  if (start == nullptr || stop == nullptr) {
    return base::Error("CPU profiler library lacks ProfilerStart/ProfilerStop");
  }
  // ProfilerStart returns 0 on failure; no CpuProfiler exists then, so ProfilerStop is not called.
  if (start(file.c_str()) == 0) return base::Error("ProfilerStart failed for " + file.string());
  // The object takes the library along because stop points into its code.
  return std::unique_ptr<CpuProfiler>(new CpuProfiler(std::move(library).value(), stop));
}

CpuProfiler::~CpuProfiler() { stop_(); }

}  // namespace zorv::server
