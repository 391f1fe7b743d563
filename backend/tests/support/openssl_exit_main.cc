// Compiled into every test program: see KeepOpenSslUntilExit.
#include "natsutil/openssl_exit.h"

namespace {

[[gnu::constructor]] void KeepOpenSslForTheTests() { zorv::natsutil::KeepOpenSslUntilExit(); }

}  // namespace
