// Encryption of connection secrets at rest: AES-256-GCM with a 32-byte key
// kept in the file "secret.key" of the backend's configuration folder. The
// stored text of a secret is the lower-case hex of a 12-byte random nonce,
// the ciphertext and the 16-byte tag.
#pragma once

#include <array>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::connection {

inline constexpr std::string_view kSecretKeyFileName = "secret.key";

class SecretBox {
 public:
  using Key = std::array<unsigned char, 32>;

  // Reads <config_dir>/secret.key. When the file does not exist and
  // may_create is true, writes a new random key there with mode 0600. An
  // existing file is never replaced: a key that cannot be read gives a box
  // without key that fails every operation with the reason.
  static SecretBox LoadOrCreate(const std::filesystem::path& config_dir, bool may_create);
  static SecretBox WithKey(const Key& key);

  bool has_key() const { return key_.has_value(); }
  // Why there is no key; empty when there is one.
  const std::string& key_error() const { return key_error_; }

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

  SecretBox();
  base::Status Open(std::string_view stored, std::string* plain) const;

  std::optional<Key> key_;
  std::string key_error_;
  // A key created by this process reaches the disk while the start goes on;
  // nothing is encrypted with it before it is there. Invalid for a key read
  // from its file.
  std::shared_future<base::Status> key_synced_;
  std::shared_ptr<Cipher> cipher_;
};

}  // namespace zorv::connection
