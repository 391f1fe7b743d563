#include "server/cpu_profiler.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zorv::server {

base::Status CreateProfileFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return base::Error("open " + file.string() + ": " + std::strerror(errno));
  // An existing file keeps its old mode on open; the profile is private.
  ::fchmod(fd, 0600);
  ::close(fd);
  return base::Ok();
}

base::Result<std::unique_ptr<CpuProfiler>> CpuProfiler::Start(const std::filesystem::path& file) {
  void* library = ::dlopen("libprofiler.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return base::Error("CPU profiler library libprofiler.so.0 (gperftools) is not installed",
                       "profiler_unavailable");
  }
  auto start = reinterpret_cast<int (*)(const char*)>(::dlsym(library, "ProfilerStart"));
  auto stop = reinterpret_cast<void (*)()>(::dlsym(library, "ProfilerStop"));
  if (start == nullptr || stop == nullptr) {
    ::dlclose(library);
    return base::Error("CPU profiler library lacks ProfilerStart/ProfilerStop");
  }
  if (start(file.c_str()) == 0) {
    ::dlclose(library);
    return base::Error("ProfilerStart failed for " + file.string());
  }
  return std::unique_ptr<CpuProfiler>(new CpuProfiler(library, stop));
}

CpuProfiler::~CpuProfiler() {
  stop_();
  ::dlclose(library_);
}

}  // namespace zorv::server
