// Encryption of connection secrets at rest: AES-256-GCM with a 32-byte key
// kept in the file "secret.key" of the backend's configuration folder. The
// stored text of a secret is the lower-case hex of a 12-byte random nonce,
// the ciphertext and the 16-byte tag.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::connection {

inline constexpr std::string_view kSecretKeyFileName = "secret.key";

// Whether a key may be made, decided at start from the stored records.
enum class KeyCreation {
  // No stored record holds text sealed with a key: a missing key file, or
  // one cut short (a key never written whole, so nothing was sealed with
  // it), is made anew when the first secret is sealed.
  kAllowed,
  // Records hold sealed text: the key file is only read, never replaced.
  kRefused,
};

class SecretBox {
 public:
  using Key = std::array<unsigned char, 32>;

  // Reads <config_dir>/secret.key when it holds a key. A key that may be
  // made is made by the first Encrypt: written whole to a temporary file
  // (mode 0600) beside it, synced, renamed into place and the folder synced.
  // A failed attempt is not remembered: the next Encrypt tries again.
  // The key file and the nonces go through env.
  static SecretBox ForConfigDir(const std::filesystem::path& config_dir, KeyCreation creation, platform::Env& env);
  static SecretBox WithKey(const Key& key, platform::Env& env);

  bool has_key() const;
  // Why no key can be had (a missing or damaged file that may not be
  // replaced); empty when there is a key or one may still be made.
  std::string key_error() const;

  // Makes the key first when there is none and one may be made. Without a
  // key the error has kind kFailedPrecondition.
  base::Result<std::string> Encrypt(std::string_view plain) const;
  // Empty text gives empty text.
  base::Result<std::string> Decrypt(std::string_view stored) const;
  // Whether the key opens the stored text, without keeping what it holds.
  base::Status Verify(std::string_view stored) const;

  // Whether a stored text holds a non-empty secret, read from its length
  // alone (AES-GCM keeps the length): nothing is decrypted.
  static bool HoldsText(std::string_view stored);

 private:
  // The cipher, fetched once, and one context that every call reuses.
  struct Cipher;
  // The key, or how to make it; shared by the copies of a box.
  struct KeyState;

  explicit SecretBox(platform::Env& env);
  base::Status Open(std::string_view stored, std::string* plain) const;

  platform::Env* env_;  // never null
  std::shared_ptr<KeyState> key_state_;
  std::shared_ptr<Cipher> cipher_;
};

}  // namespace zorv::connection
