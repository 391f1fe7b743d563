#include "connection/secrets.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/ascii.h"
#include "base/mutex.h"
#include "base/uuid.h"
#include "platform/env.h"
#include "platform/private_files.h"

namespace zorv::connection {
namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

std::string ToHex(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Result<std::vector<unsigned char>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return base::Error("encoding/hex: odd length hex string");
  std::vector<unsigned char> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = HexValue(text[2 * i]);
    int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return base::Error("encoding/hex: invalid byte in hex string");
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return out;
}

// A key file that exists but holds fewer than 32 bytes (kind kDataLoss) was
// cut short: a key never written whole.
base::Result<SecretBox::Key> ReadKeyFile(platform::Env& env, const std::filesystem::path& file) {
  auto opened = env.OpenRandomAccess(file);
  if (!opened.ok()) {
    if (opened.error().kind() == base::ErrorKind::kNotFound) return opened.error();
    return base::Error("cannot read connection secret key file " + file.string());
  }
  SecretBox::Key key;
  if ((*opened)->size() != key.size()) {
    return base::Error("connection secret key file " + file.string() + " does not hold a 32-byte key",
                       (*opened)->size() < key.size() ? base::ErrorKind::kDataLoss : base::ErrorKind::kInternal);
  }
  if (!(*opened)->ReadAt(0, reinterpret_cast<char*>(key.data()), key.size()).ok()) {
    return base::Error("cannot read connection secret key file " + file.string());
  }
  return key;
}

// Writes the key to a fresh temporary file beside `file` (mode 0600), syncs
// it, renames it into place and syncs the folder, so that the name only
// ever holds a whole key. `replace`: the file there is cut short and goes;
// otherwise an existing name is never replaced (kind kFailedPrecondition).
base::Status WriteKeyFile(platform::Env& env, const std::filesystem::path& file, const SecretBox::Key& key,
                          bool replace) {
  const std::filesystem::path dir = file.parent_path();
  if (base::Status made = env.CreateDirectories(dir); !made.ok()) return made;
  const std::filesystem::path temp = dir / ("." + file.filename().string() + ".tmp-" + base::NewUuidV4());
  constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  auto out = env.OpenWritable(temp, platform::OpenMode::kCreateNew, kOwnerOnly);
  if (!out.ok()) return out.error();
  auto fail = [&](const base::Error& error) -> base::Status {
    (void)(*out)->Close();
    (void)env.Remove(temp);
    return error;
  };
  const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  if (base::Status written = (*out)->Append(bytes); !written.ok()) return fail(written.error());
  // Open's mode is reduced by the umask; the key file is owner-only exactly.
  if (base::Status set = env.SetPermissions(temp, kOwnerOnly); !set.ok()) return fail(set.error());
  if (base::Status synced = (*out)->Sync(); !synced.ok()) return fail(synced.error());
  if (base::Status closed = (*out)->Close(); !closed.ok()) {
    (void)env.Remove(temp);
    return closed;
  }
  base::Status renamed = replace ? env.Rename(temp, file) : env.RenameWithoutReplacing(temp, file);
  if (!renamed.ok()) {
    (void)env.Remove(temp);
    return renamed;
  }
  if (base::Status synced = env.SyncDirectory(dir); !synced.ok()) {
    // The name may not survive a crash: nothing is sealed with this key.
    (void)env.Remove(file);
    return synced;
  }
  return base::Ok();
}

base::Error NoKey(std::string text) { return base::Error(std::move(text), base::ErrorKind::kFailedPrecondition); }

// Why the key file gives no key: it is missing, or the read's own text.
std::string KeyFileProblem(const std::filesystem::path& file, const base::Error& read) {
  if (read.kind() == base::ErrorKind::kNotFound) return "connection secret key file " + file.string() + " is missing";
  return read.message();
}

// The first names, quoted, and how many more there are.
std::string NameList(const std::vector<std::string>& names) {
  constexpr size_t kNamed = 10;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kNamed; ++i) {
    if (i > 0) text += ", ";
    text += base::Quote(names[i]);
  }
  if (names.size() > kNamed) text += " and " + std::to_string(names.size() - kNamed) + " more";
  return text;
}

// Why no secret can be saved, and what the user can do about it.
std::string WayOut(const std::string& problem, const std::vector<std::string>& sealed) {
  if (sealed.empty()) return problem + ": move it away, and the next save makes a new key";
  const bool one = sealed.size() == 1;
  return problem + ", and the stored secrets of " + (one ? "the connection " : "the connections ") + NameList(sealed) +
         " were encrypted with its key: put the key file back, or delete " +
         (one ? "that connection" : "those connections") + ", then save again";
}

}  // namespace

struct SecretBox::KeyState {
  explicit KeyState(const Key& key) : owned(std::make_unique<Key>(key)) { current.store(owned.get()); }
  KeyState(std::filesystem::path key_file, platform::Env& key_env) : file(std::move(key_file)), env(&key_env) {}

  const Key* Get() const { return current.load(std::memory_order_acquire); }

  std::string Problem() const EXCLUDES(mu) {
    base::MutexLock lock(mu);
    return problem;
  }

  base::Status Ensure(const SealedRecords& sealed) EXCLUDES(deciding) {
    if (Get()) return base::Ok();
    base::MutexLock lock(deciding);
    if (Get()) return base::Ok();
    auto read = ReadFile();
    if (read.ok()) return base::Ok();
    const base::ErrorKind kind = read.error().kind();
    // A file cut short held a key never written whole: nothing was sealed with it.
    const bool replaceable = kind == base::ErrorKind::kNotFound || kind == base::ErrorKind::kDataLoss;
    auto names = sealed();
    if (!names.ok()) return names.error();
    if (!replaceable || !names->empty()) return NoKey(WayOut(KeyFileProblem(file, read.error()), *names));
    return Make(/*replace=*/kind == base::ErrorKind::kDataLoss);
  }

  bool TakeFileBack() EXCLUDES(deciding) {
    if (Get()) return false;
    base::MutexLock lock(deciding);
    if (Get()) return false;
    return ReadFile().ok();
  }

 private:
  // Takes the key file's key, or notes why there is none.
  base::Status ReadFile() REQUIRES(deciding) {
    auto key = ReadKeyFile(*env, file);
    if (!key.ok()) {
      SetProblem(KeyFileProblem(file, key.error()));
      return key.error();
    }
    // A key that others may read is made private again.
    platform::MakeOwnerOnly(*env, file);
    Keep(*key);
    return base::Ok();
  }

  base::Status Make(bool replace) REQUIRES(deciding) {
    Key fresh;
    if (!env->FillRandom(fresh.data(), fresh.size())) return base::Error("cannot draw a random connection secret key");
    base::Status written = WriteKeyFile(*env, file, fresh, replace);
    // Put back meanwhile: that one is the key.
    if (!written.ok() && written.error().kind() == base::ErrorKind::kFailedPrecondition && ReadFile().ok()) {
      return base::Ok();
    }
    if (!written.ok()) {
      return base::Error("cannot create connection secret key file " + file.string() + ": " +
                         platform::CauseOf(written.error()));
    }
    Keep(fresh);
    return base::Ok();
  }

  void SetProblem(std::string text) EXCLUDES(mu) {
    base::MutexLock lock(mu);
    problem = std::move(text);
  }

  // Once: a held key is never replaced.
  void Keep(const Key& key) EXCLUDES(mu) {
    base::MutexLock lock(mu);
    owned = std::make_unique<Key>(key);
    problem.clear();
    current.store(owned.get(), std::memory_order_release);
  }

  const std::filesystem::path file;  // empty for a box made with its key
  platform::Env* const env = nullptr;
  // Held while a key is read or made, across the read of the sealed
  // records; taken after the database's lock, never before it.
  base::Mutex deciding ACQUIRED_BEFORE(mu);
  mutable base::Mutex mu;
  std::unique_ptr<Key> owned GUARDED_BY(mu);
  std::string problem GUARDED_BY(mu);  // why there is no key
  // Set once, to owned's key; read without the lock.
  std::atomic<const Key*> current{nullptr};
};

struct SecretBox::Cipher {
  ~Cipher() {
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(aes);
  }

  // Fetched on first use, so that a start that never encrypts never sets up
  // the library.
  bool Ready() {
    std::call_once(once, [this] {
      aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
      base::MutexLock lock(mu);
      ctx = EVP_CIPHER_CTX_new();
      ready = aes != nullptr && ctx != nullptr;
    });
    return ready;
  }

  std::once_flag once;
  // Set once, in Ready; read without a lock after it.
  EVP_CIPHER* aes = nullptr;
  bool ready = false;
  base::Mutex mu;
  EVP_CIPHER_CTX* ctx GUARDED_BY(mu) = nullptr;
};

SecretBox::SecretBox(platform::Env& env) : env_(&env), cipher_(std::make_shared<Cipher>()) {}

SecretBox SecretBox::WithKey(const Key& key, platform::Env& env) {
  SecretBox box(env);
  box.key_state_ = std::make_shared<KeyState>(key);
  return box;
}

SecretBox SecretBox::ForConfigDir(const std::filesystem::path& config_dir, platform::Env& env) {
  SecretBox box(env);
  const std::filesystem::path file = config_dir / kSecretKeyFileName;
  box.key_state_ = std::make_shared<KeyState>(file, env);
  box.key_state_->TakeFileBack();
  return box;
}

bool SecretBox::has_key() const { return key_state_->Get() != nullptr; }

std::string SecretBox::key_error() const { return key_state_->Get() ? std::string() : key_state_->Problem(); }

base::Status SecretBox::EnsureKey(const SealedRecords& sealed) const { return key_state_->Ensure(sealed); }

bool SecretBox::TakeKeyFileBack() const { return key_state_->TakeFileBack(); }

base::Result<std::string> SecretBox::Encrypt(std::string_view plain) const {
  const Key* key = key_state_->Get();
  if (!key) return NoKey(NoKeyText(/*opening=*/false));
  std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
  if (!env_->FillRandom(out.data(), kNonceSize)) return base::Error("cannot draw a random nonce");
  if (!cipher_->Ready()) return base::Error("cipher: cannot set up AES-256-GCM");

  base::MutexLock lock(cipher_->mu);
  EVP_CIPHER_CTX* ctx = cipher_->ctx;
  int len = 0;
  if (EVP_EncryptInit_ex(ctx, cipher_->aes, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key->data(), out.data()) != 1) {
    return base::Error("cipher: cannot set up AES-256-GCM");
  }
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx, out.data() + kNonceSize, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1) {
    return base::Error("cipher: encryption failed");
  }
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx, out.data() + kNonceSize + len, &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                          out.data() + kNonceSize + plain.size()) != 1) {
    return base::Error("cipher: encryption failed");
  }
  return ToHex(out);
}

base::Result<std::string> SecretBox::Decrypt(std::string_view stored) const {
  if (stored.empty()) return std::string();
  std::string plain;
  if (base::Status status = Open(stored, &plain); !status.ok()) return status.error();
  return plain;
}

base::Status SecretBox::Verify(std::string_view stored) const {
  if (stored.empty()) return base::Ok();
  std::string plain;
  base::Status status = Open(stored, &plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  return status;
}

std::string SecretBox::NoKeyText(bool opening) const {
  std::string why = key_error();
  if (why.empty()) return "no connection secret key has been made yet";
  return opening ? why + "; stored secrets cannot be decrypted" : why;
}

bool SecretBox::HoldsText(std::string_view stored) {
  return stored.size() > 2 * (kNonceSize + kTagSize);
}

base::Status SecretBox::Open(std::string_view stored, std::string* plain) const {
  const Key* key = key_state_->Get();
  if (!key) return NoKey(NoKeyText(/*opening=*/true));
  auto bytes = FromHex(stored);
  if (!bytes.ok()) return bytes.error();
  if (bytes->size() < kNonceSize + kTagSize) return base::Error("cipher: ciphertext too short");
  if (!cipher_->Ready()) return base::Error("cipher: cannot set up AES-256-GCM");

  const unsigned char* nonce = bytes->data();
  const unsigned char* body = nonce + kNonceSize;
  const size_t body_size = bytes->size() - kNonceSize - kTagSize;
  std::vector<unsigned char> tag(body + body_size, body + body_size + kTagSize);
  plain->assign(body_size, '\0');

  base::MutexLock lock(cipher_->mu);
  EVP_CIPHER_CTX* ctx = cipher_->ctx;
  int len = 0;
  if (EVP_DecryptInit_ex(ctx, cipher_->aes, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, key->data(), nonce) != 1) {
    return base::Error("cipher: cannot set up AES-256-GCM");
  }
  if (body_size > 0 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain->data()), &len, body,
                        static_cast<int>(body_size)) != 1) {
    return base::Error("cipher: message authentication failed");
  }
  int final_len = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain->data()) + len,
                          &final_len) != 1) {
    return base::Error("cipher: message authentication failed");
  }
  return base::Ok();
}

}  // namespace zorv::connection
