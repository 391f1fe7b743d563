// Encryption of connection secrets at rest: AES-256-GCM with a 32-byte key
// kept in the file "secret.key" of the backend's configuration folder. The
// stored text of a secret is the lower-case hex of a 12-byte random nonce,
// the ciphertext and the 16-byte tag.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::connection {

inline constexpr std::string_view kSecretKeyFileName = "secret.key";

// How the user knows the stored records that hold text sealed with a key:
// each by its name (else its ID). Read when a key is to be made.
using SealedRecords = std::function<base::Result<std::vector<std::string>>()>;

class SecretBox {
 public:
  using Key = std::array<unsigned char, 32>;

  // Reads <config_dir>/secret.key when it holds a key. Without one, EnsureKey
  // decides at each save whether a key may be made. The key file and the
  // nonces go through env.
  static SecretBox ForConfigDir(const std::filesystem::path& config_dir, platform::Env& env);
  static SecretBox WithKey(const Key& key, platform::Env& env);

  bool has_key() const;
  // Why no key is held (the key file is missing or damaged); empty with one.
  std::string key_error() const;

  // Makes sure a key is held before a secret is sealed. Without one, the key
  // file is read again and its key taken when it holds one (put back). A
  // missing key file, or one cut short (a key never written whole), is
  // replaced by a new key only while `sealed` names no record: no new key
  // ever replaces one that stored secrets need. The new key is written whole
  // to a temporary file (mode 0600) beside the key file, synced, renamed into
  // place and the folder synced; a failed attempt leaves nothing behind and
  // the next call tries again. Refused with kind kFailedPrecondition and a
  // text that names the records and the way out. Calls at once make one key.
  // Its lock comes after the database's: call it inside the write
  // transaction that is to store the sealed text, `sealed` reading through
  // that transaction, so that no record can change between the two.
  base::Status EnsureKey(const SealedRecords& sealed) const;
  // Without a key, takes the key file's key when it holds one again (put
  // back while the backend runs); true when it did.
  bool TakeKeyFileBack() const;

  // Without a key the error has kind kFailedPrecondition; no key is made.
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
  // Why a secret cannot be sealed, or opened, without a key.
  std::string NoKeyText(bool opening) const;

  platform::Env* env_;  // never null
  std::shared_ptr<KeyState> key_state_;
  std::shared_ptr<Cipher> cipher_;
};

}  // namespace zorv::connection
