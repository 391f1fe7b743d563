#pragma once

namespace zorv::natsutil {

// OpenSSL frees its locks in an exit handler while threads of nats.c may
// still use them (nats.c's threads outlive main). The handler is turned off;
// the system takes the memory back when the process ends. Call before
// anything else uses OpenSSL.
void KeepOpenSslUntilExit();

}  // namespace zorv::natsutil
