// nats.c's library state: its timer, callback and collector threads, its
// thread-local errors. nats.c starts it at its first use by almost any call
// and, when that start fails, starts it again at the next call; a start
// that runs while a failed one is still being undone crashes the process or
// hangs it. So the process starts the library once, before anything uses
// nats.c, and nothing calls nats.c unless that start succeeded: once open,
// nats.c's own starts return at once.
#pragma once

#include "base/error.h"

namespace zorv::natsutil {

// Starts the library, once per process; later calls return the first
// call's outcome without trying again. A start that fails says what could
// not start, "cannot start the NATS client library: <the system's reason>",
// of kind kUnavailable: the process cannot use NATS at all.
base::Status OpenLibrary();

// Ok once OpenLibrary has succeeded; otherwise why nats.c may not be used
// (OpenLibrary's failure, or that it was never called).
base::Status RequireLibraryOpen();

}  // namespace zorv::natsutil
