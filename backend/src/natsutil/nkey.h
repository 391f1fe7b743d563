// NKey seeds: the ed25519 keys NATS users authenticate with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::natsutil {

class NKeyPair {
 public:
  // A seed ("SU..."), bare or decorated as in a credentials file.
  static base::Result<NKeyPair> FromSeed(std::string_view text);

  // Prefix bytes of the public key kinds.
  static constexpr uint8_t kUser = 20 << 3;
  static constexpr uint8_t kAccount = 0;
  static constexpr uint8_t kOperator = 14 << 3;

  // A new key pair of that kind, from env's random bytes.
  static base::Result<NKeyPair> Create(platform::Env& env, uint8_t prefix);
  static base::Result<NKeyPair> CreateUser(platform::Env& env) { return Create(env, kUser); }

  // The encoded seed ("SU..." for a user).
  std::string Seed() const;
  // The encoded public key ("U..." for a user).
  base::Result<std::string> PublicKey() const;
  // The raw ed25519 signature of data, for keys of every kind. (nats.c's
  // nats_Sign, which signs a connection's nonce, takes user seeds only.)
  base::Result<std::string> Sign(std::string_view data) const;

 private:
  uint8_t prefix_ = 0;
  std::array<uint8_t, 32> seed_{};
};

// The first seed in a text that may carry "-----BEGIN ... SEED-----" markers.
std::string ExtractSeed(std::string_view text);

}  // namespace zorv::natsutil
