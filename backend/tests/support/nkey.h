#pragma once

#include <string>

namespace zorv::testsupport {

// A fresh NATS user nkey: the public key (56 characters, starting with U)
// for NatsUser::nkey and the seed (starting with SU) a client signs with.
struct NKeyPair {
  std::string public_key;
  std::string seed;
};

NKeyPair NewUserNKey();

}  // namespace zorv::testsupport
