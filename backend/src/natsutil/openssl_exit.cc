/*
 * Tells OpenSSL not to register its cleanup at process exit.
 */
#include "natsutil/openssl_exit.h"

#include <openssl/crypto.h>

namespace zorv::natsutil {

void KeepOpenSslUntilExit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

}  // namespace zorv::natsutil
