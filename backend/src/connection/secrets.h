// Encryption of connection secrets at rest: AES-256-GCM with a 32-byte key
// kept in the file "secret.key" of the backend's configuration folder. The
// key in use is always the one the file holds: it is read again at each read
// and each save, so a key file put back or replaced while the backend runs
// counts at once. The stored text of a secret is the lower-case hex of a
// 12-byte random nonce, the ciphertext and the 16-byte tag.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::connection {

inline constexpr std::string_view kSecretKeyFileName = "secret.key";

// A stored record that holds sealed text: how the user knows it (its name,
// else its ID) and one of its sealed texts, which tells whether a key opens
// it (empty for a record that cannot be read: no key opens it).
struct SealedRecord {
  std::string name;
  std::string sealed;

  bool operator==(const SealedRecord&) const = default;
};

// Visits the stored records that hold sealed text, one at a time, until
// `visit` answers false; read when a save decides its key. A record likely
// to open (the last one sealed) comes first, so that a save with the right
// key reads one record.
using SealedVisit = std::function<bool(const SealedRecord&)>;
using SealedRecords = std::function<base::Status(const SealedVisit& visit)>;

// The key the key file held when it was read, or why it held none. A read
// or a save takes one and uses it throughout, so that it never mixes two
// keys. Copies share the key.
class SecretKey {
 public:
  using Bytes = std::array<unsigned char, 32>;

  bool has_key() const { return key_ != nullptr; }
  // Why there is no key (the key file is missing or damaged); empty with one.
  const std::string& problem() const { return problem_; }

  // Without a key the error has kind kFailedPrecondition.
  base::Result<std::string> Encrypt(std::string_view plain) const;
  // Empty text gives empty text. Text the key does not open, or no key,
  // fails with kind kFailedPrecondition and a text that says what to do.
  base::Result<std::string> Decrypt(std::string_view stored) const;
  // Whether the key opens the stored text, without keeping what it holds.
  base::Status Verify(std::string_view stored) const;

  // The same key, or no key for the same reason.
  bool SameAs(const SecretKey& other) const;

 private:
  friend class SecretBox;
  struct Cipher;
  struct Held;

  SecretKey(std::shared_ptr<const Held> key, std::string problem, std::filesystem::path file,
            std::shared_ptr<Cipher> cipher, platform::Env& env);
  base::Status Open(std::string_view stored, std::string* plain) const;
  // Why stored text cannot be opened, and what to do about it.
  base::Error Unopened() const;

  std::shared_ptr<const Held> key_;
  std::string problem_;
  std::filesystem::path file_;  // empty for a box made with its key
  std::shared_ptr<Cipher> cipher_;
  platform::Env* env_;  // never null
};

class SecretBox {
 public:
  using Key = SecretKey::Bytes;

  // The key file <config_dir>/secret.key, read at each use through env,
  // which also draws nonces and keys.
  static SecretBox ForConfigDir(const std::filesystem::path& config_dir, platform::Env& env);
  // Always this key: saves seal with it and check nothing.
  static SecretBox WithKey(const Key& key, platform::Env& env);

  // The key file's key now, or why there is none. A key file that others
  // may read is made private again.
  SecretKey Current() const;
  // Current().Decrypt and Current().Verify.
  base::Result<std::string> Decrypt(std::string_view stored) const;
  base::Status Verify(std::string_view stored) const;

  // The key a save seals with, decided while no other save decides: the key
  // file's key when no stored record holds sealed text or the key opens one
  // of them; `kept`, the save's own record when the save keeps some of its
  // sealed text, must be opened itself, so that no record mixes two keys.
  // A key file that is missing or cut short (a key never written whole) is
  // replaced by a new key only while no stored record holds sealed text:
  // the key is written whole to a temporary file (mode 0600) beside the key
  // file, synced, renamed into place and the folder synced; a failed attempt
  // leaves nothing behind and the next save tries again. Otherwise the key
  // is lost: a save that `seals_text` is refused with kind
  // kFailedPrecondition and a text that names the records and the way out;
  // one that does not gets no key and no error (it seals nothing). Call it
  // inside the write transaction that stores the sealed text, `sealed`
  // reading through that transaction, so that no record changes between.
  base::Result<SecretKey> KeyForSave(const SealedRecords& sealed, const std::optional<SealedRecord>& kept,
                                     bool seals_text) const;
  // Why the key file's key cannot be used with these stored records (the
  // save's refusal, for the log); none when it can.
  base::Status CheckKey(const std::vector<SealedRecord>& sealed) const;

  // Whether a stored text holds a non-empty secret, read from its length
  // alone (AES-GCM keeps the length): nothing is decrypted.
  static bool HoldsText(std::string_view stored);
  // Whether a stored text is an empty secret sealed: a nonce and a tag
  // alone, which any key opens to nothing. It needs no key to be read.
  static bool SealsEmpty(std::string_view stored);

 private:
  // The key file, or the one key of a box made with it.
  struct KeyState;

  SecretBox(std::shared_ptr<KeyState> state, platform::Env& env);
  SecretKey Made(const Key& key) const;
  SecretKey Keyless(std::string problem) const;
  // A new key, written whole to the key file (`replace`: over one cut short).
  base::Result<SecretKey> MakeKey(bool replace) const;

  platform::Env* env_;  // never null
  std::shared_ptr<KeyState> key_state_;
  std::shared_ptr<SecretKey::Cipher> cipher_;
};

// Removes the temporary files that a key write cut short (the process killed
// midway) left beside the key file in config_dir: files of their own named
// ".secret.key.tmp-<uuid>", never a link or a folder of that name, and
// nothing elsewhere. Call it at start, before any save: no key is being
// written then. Each removal is logged.
void RemoveLeftoverKeyFiles(platform::Env& env, const std::filesystem::path& config_dir,
                            const logging::Logger& log);

}  // namespace zorv::connection
