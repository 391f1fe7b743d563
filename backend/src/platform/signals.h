// The signals that ask the backend to shut down (interrupt and termination).
#pragma once

namespace zorv::platform {

// Blocks the shutdown signals in the calling thread and every thread it
// starts afterwards, and ignores SIGPIPE. Call before starting any thread.
void BlockShutdownSignals();

// Waits until a shutdown signal arrives; requires BlockShutdownSignals.
void WaitForShutdownSignal();

}  // namespace zorv::platform
