/*
 * Tries and sets thread limits, mostly in forked children, because a process cannot take back a
 * dropped user or, without privilege, a lowered hard limit. A child reports through its exit
 * status alone. BecomeLimitedUser and the two Try functions change the calling process itself.
 */
#include "support/thread_limit.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "support/build_paths.h"

namespace zorv::testsupport {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Runs check in a child process and tells whether it ended with 0. check
// runs between fork and exit: only calls that are safe there.
bool InChild(const std::function<bool()>& check) {
  const pid_t child = fork();
  // _Exit skips the exit handlers and buffered output the child inherited, which are the parent's
  // to run and flush.
  if (child == 0) std::_Exit(check() ? 0 : 1);
  int status = 0;
  // A failed fork and a child killed by a signal count as false too.
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// After TryReachThreadLimit: a new process (which the limit counts as a
// thread does) is refused.
bool StartsNoMore() {
  const pid_t grandchild = fork();
  if (grandchild == 0) std::_Exit(0);
  if (grandchild > 0) {
    waitpid(grandchild, nullptr, 0);
    return false;
  }
  // EAGAIN is how fork reports the limit; another error, such as ENOMEM, would not show that the
  // limit works.
  return errno == EAGAIN;
}

}  // namespace

bool BecomeLimitedUser() {
  if (geteuid() != 0) return true;
  // The user changes last: after setuid the process has no right to change its groups any more.
  return setgroups(0, nullptr) == 0 && setgid(kNoGroup) == 0 && setuid(kNobody) == 0;
}

bool TryLimitThreads(uint64_t limit) {
  // Sets the soft and the hard limit, so an unprivileged process cannot raise its own again.
  const rlimit limits{limit, limit};
  return BecomeLimitedUser() && setrlimit(RLIMIT_NPROC, &limits) == 0;
}

bool TryReachThreadLimit() { return TryLimitThreads(0); }

bool CanReachThreadLimit() {
#if defined(__SANITIZE_THREAD__)
  return false;
#else
  return InChild([] { return TryReachThreadLimit() && StartsNoMore(); });
#endif
}

bool CanLimitTheBackend() {
  const std::string& binary = BackendBinary();  // made here: the child may not allocate
  return CanReachThreadLimit() &&
         InChild([&binary] { return BecomeLimitedUser() && access(binary.c_str(), X_OK) == 0; });
}

base::Status GiveToLimitedUser(const std::string& folder) {
  if (geteuid() != 0) return base::Ok();
  namespace fs = std::filesystem;
  std::error_code ec;
  // lchown changes a symbolic link itself and not its target, so files outside the folder keep
  // their owner.
  auto give = [](const fs::path& path) { return lchown(path.c_str(), kNobody, kNoGroup) == 0; };
  if (!give(folder)) return base::Error("chown " + folder + ": " + std::strerror(errno));
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!give(it->path())) return base::Error("chown " + it->path().string() + ": " + std::strerror(errno));
  }
  if (ec) return base::Error("list " + folder + ": " + ec.message());
  return base::Ok();
}

base::Status LimitThreadsOf(pid_t pid, bool none) {
  const bool set = InChild([pid, none] {
    rlimit limit{};
    if (!BecomeLimitedUser() || prlimit(pid, RLIMIT_NPROC, nullptr, &limit) != 0) return false;
    // Only the soft limit changes. The hard limit stays as read, say 4096, so a later call with
    // none false can raise 0 back to 4096 without privilege.
    limit.rlim_cur = none ? 0 : limit.rlim_max;
    return prlimit(pid, RLIMIT_NPROC, &limit, nullptr) == 0;
  });
  if (!set) return base::Error("cannot set the thread limit of process " + std::to_string(pid));
  return base::Ok();
}

}  // namespace zorv::testsupport
