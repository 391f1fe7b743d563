// Processes that may start no more threads, as a system at its limit makes
// them: a process whose RLIMIT_NPROC is 0 cannot start a thread (its user
// always has more processes than that). The limit does not bind root, so
// such a process runs as "nobody" when the tests run as root, and as the
// tests' own user otherwise: "the limited user" below.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/error.h"

namespace zorv::testsupport {

// Whether a process here can be limited so, tried in a child: it becomes
// the limited user, takes the limit and then fails to start a process of
// its own. False where the system does not let it (a container that does
// not map "nobody", a user whom the limit does not bind) and under the
// thread sanitizer, whose runtime needs threads of its own.
bool CanReachThreadLimit();
// CanReachThreadLimit, and the limited user may run the built backend.
bool CanLimitTheBackend();

// Makes the calling process run as the limited user. Safe between fork and
// exec; false when it cannot.
bool BecomeLimitedUser();
// BecomeLimitedUser, then `limit` on the user's processes and threads
// (RLIMIT_NPROC), which counts those of every process of the user. Safe
// between fork and exec; only for a child process.
bool TryLimitThreads(uint64_t limit);
// TryLimitThreads(0): the process may start no more threads.
bool TryReachThreadLimit();

// Hands the folder and everything in it to the limited user, so that a
// process of that user may write there.
base::Status GiveToLimitedUser(const std::string& folder);

// Sets the thread limit of a running process of the limited user: none
// (every later thread start fails) or, with none false, back to its hard
// limit. Done from a child that becomes that user: root here may lack the
// right to change the limits of another user's process.
base::Status LimitThreadsOf(pid_t pid, bool none);

}  // namespace zorv::testsupport
