#include "natsutil/library.h"

#include <nats/nats.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "base/mutex.h"

namespace zorv::natsutil {
namespace {

constexpr char kLibraryStartFailed[] = "cannot start the NATS client library: ";

// nats.c keeps no text for a failed start of its library, and asking it
// for its last error would start the library again: the system's reason is
// in errno (`cause`, 0 when none).
base::Error LibraryStartError(natsStatus status, int cause) {
  const std::string reason = cause != 0 ? std::strerror(cause) : natsStatus_GetText(status);
  return base::Error(kLibraryStartFailed + reason, base::ErrorKind::kUnavailable);
}

class LibraryState {
 public:
  base::Status Open() EXCLUDES(mu_) {
    base::MutexLock lock(mu_);
    if (!outcome_) outcome_ = Start();
    return *outcome_;
  }

  base::Status Require() EXCLUDES(mu_) {
    base::MutexLock lock(mu_);
    if (!outcome_) return base::Error("the NATS client library has not been started");
    return *outcome_;
  }

 private:
  static base::Status Start() {
    errno = 0;
    const natsStatus status = nats_Open(-1);
    const int cause = errno;
    if (status == NATS_OK) return base::Ok();
    return LibraryStartError(status, cause);
  }

  base::Mutex mu_;
  std::optional<base::Status> outcome_ GUARDED_BY(mu_);
};

LibraryState& State() {
  static LibraryState* state = new LibraryState();  // used until the process ends
  return *state;
}

}  // namespace

base::Status OpenLibrary() { return State().Open(); }

base::Status RequireLibraryOpen() { return State().Require(); }

}  // namespace zorv::natsutil
