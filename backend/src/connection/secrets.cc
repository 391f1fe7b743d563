#include "connection/secrets.h"

#include <algorithm>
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

// The key file as read: its key, or why it gives none and whether a new key
// may take its place (a missing file, a link to a missing file, or a file
// cut short: a key never written whole, with which nothing can have been
// sealed). `free`: nothing has the name, so a new key must not replace what
// appears there meanwhile.
struct KeyFileRead {
  std::optional<SecretBox::Key> key;
  std::string problem;
  bool replaceable = false;
  bool free = false;
};

// The temporary files a new key is written to: ".secret.key.tmp-<uuid>".
std::string TempPrefix(const std::filesystem::path& file) { return "." + file.filename().string() + ".tmp-"; }

std::string FileText(const std::filesystem::path& file) { return "connection secret key file " + file.string(); }

KeyFileRead Problem(std::string text, bool replaceable = false) {
  KeyFileRead read;
  read.problem = std::move(text);
  read.replaceable = replaceable;
  return read;
}

KeyFileRead Missing(const std::filesystem::path& file) {
  KeyFileRead read = Problem(FileText(file) + " is missing", true);
  read.free = true;
  return read;
}

// A link whose target is missing counts as a missing file, named as the link
// it is; a new key takes the place of the link itself, never of its target.
KeyFileRead DanglingLink(platform::Env& env, const std::filesystem::path& file) {
  auto target = env.ReadLink(file);
  if (!target.ok()) return Problem("cannot read " + FileText(file));
  const std::filesystem::path shown =
      target->is_absolute() ? *target : (file.parent_path() / *target).lexically_normal();
  return Problem(FileText(file) + " is a link to a missing file " + shown.string(), true);
}

// A key file that others may read is made private again, when it is a file
// of its own: a link's target is left as it is.
void MakePrivate(platform::Env& env, const std::filesystem::path& file, const platform::FileInfo& info) {
  using std::filesystem::perms;
  if ((info.permissions & (perms::group_all | perms::others_all)) == perms::none) return;
  (void)env.SetPermissionsNoFollow(file, perms::owner_read | perms::owner_write);
}

KeyFileRead ReadKeyFile(platform::Env& env, const std::filesystem::path& file) {
  auto entry = env.LinkStat(file);
  if (!entry.ok()) {
    if (entry.error().kind() == base::ErrorKind::kNotFound) return Missing(file);
    return Problem("cannot read " + FileText(file));
  }
  platform::FileInfo info = *entry;
  if (entry->type == platform::FileType::kSymlink) {
    // Read through, never changed through.
    auto target = env.Stat(file);
    if (!target.ok()) {
      if (target.error().kind() == base::ErrorKind::kNotFound) return DanglingLink(env, file);
      return Problem("cannot read " + FileText(file));
    }
    info = *target;
  } else if (info.type == platform::FileType::kRegular) {
    MakePrivate(env, file, info);
  }
  if (info.type != platform::FileType::kRegular) return Problem(FileText(file) + " is not a file");
  auto opened = env.OpenRandomAccess(file);
  if (!opened.ok()) {
    if (opened.error().kind() == base::ErrorKind::kNotFound) return Missing(file);
    return Problem("cannot read " + FileText(file));
  }
  SecretBox::Key key;
  if ((*opened)->size() != key.size()) {
    return Problem(FileText(file) + " does not hold a 32-byte key", (*opened)->size() < key.size());
  }
  if (!(*opened)->ReadAt(0, reinterpret_cast<char*>(key.data()), key.size()).ok()) {
    return Problem("cannot read " + FileText(file));
  }
  KeyFileRead read;
  read.key = key;
  OPENSSL_cleanse(key.data(), key.size());
  return read;
}

// Writes the key to a fresh temporary file beside `file` (mode 0600), syncs
// it, renames it into place and syncs the folder, so that the name only
// ever holds a whole key. `replace`: what is there (a file cut short, a link
// to a missing file) goes, a link itself and never its target; otherwise an
// existing name is never replaced (kind kFailedPrecondition).
base::Status WriteKeyFile(platform::Env& env, const std::filesystem::path& file, const SecretBox::Key& key,
                          bool replace) {
  const std::filesystem::path dir = file.parent_path();
  if (base::Status made = env.CreateDirectories(dir); !made.ok()) return made;
  const std::filesystem::path temp = dir / (TempPrefix(file) + base::NewUuidV4());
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

// Why no secret can be saved, and what the user can do about it. `sealed_by`
// names the key the stored secrets need.
std::string WayOut(const std::string& problem, const std::vector<std::string>& sealed, std::string_view sealed_by) {
  if (sealed.empty()) return problem + ": move it away, and the next save makes a new key";
  const bool one = sealed.size() == 1;
  return problem + ", and the stored secrets of " + (one ? "the connection " : "the connections ") + NameList(sealed) +
         " were encrypted with " + std::string(sealed_by) + ": put the key file back, or delete " +
         (one ? "that connection" : "those connections") + ", then save again";
}

// What a save may do with the key file's key.
enum class Verdict {
  kUse,   // the key opens what the save leaves sealed, or nothing is sealed
  kMake,  // no key, and nothing sealed needs the lost one: a new key may be made
  kLost,  // the key that the stored secrets need is gone
};

}  // namespace

struct SecretKey::Cipher {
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

struct SecretKey::Held {
  explicit Held(const Bytes& key) : bytes(key) {}
  ~Held() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  Bytes bytes;
};

SecretKey::SecretKey(std::shared_ptr<const Held> key, std::string problem, std::filesystem::path file,
                     std::shared_ptr<Cipher> cipher, platform::Env& env)
    : key_(std::move(key)), problem_(std::move(problem)), file_(std::move(file)), cipher_(std::move(cipher)),
      env_(&env) {}

bool SecretKey::SameAs(const SecretKey& other) const {
  if (has_key() != other.has_key()) return false;
  if (!has_key()) return problem_ == other.problem_;
  return key_ == other.key_ || CRYPTO_memcmp(key_->bytes.data(), other.key_->bytes.data(), key_->bytes.size()) == 0;
}

base::Result<std::string> SecretKey::Encrypt(std::string_view plain) const {
  if (!key_) return NoKey(problem_.empty() ? "no connection secret key" : problem_);
  std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
  if (!env_->FillRandom(out.data(), kNonceSize)) return base::Error("cannot draw a random nonce");
  if (!cipher_->Ready()) return base::Error("cipher: cannot set up AES-256-GCM");

  base::MutexLock lock(cipher_->mu);
  EVP_CIPHER_CTX* ctx = cipher_->ctx;
  int len = 0;
  if (EVP_EncryptInit_ex(ctx, cipher_->aes, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key_->bytes.data(), out.data()) != 1) {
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

base::Result<std::string> SecretKey::Decrypt(std::string_view stored) const {
  if (stored.empty()) return std::string();
  std::string plain;
  if (base::Status status = Open(stored, &plain); !status.ok()) return status.error();
  return plain;
}

base::Status SecretKey::Verify(std::string_view stored) const {
  if (stored.empty()) return base::Ok();
  std::string plain;
  base::Status status = Open(stored, &plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  return status;
}

base::Error SecretKey::Unopened() const {
  constexpr std::string_view kWayOut = ": put the key file back, or delete this connection";
  if (!key_) return NoKey((problem_.empty() ? "no connection secret key" : problem_) + std::string(kWayOut));
  // A box made with its key has no file to put back.
  if (file_.empty()) return base::Error("cipher: message authentication failed");
  return NoKey(FileText(file_) + " holds another key than the one they were encrypted with" + std::string(kWayOut));
}

base::Status SecretKey::Open(std::string_view stored, std::string* plain) const {
  if (!key_) return Unopened();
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
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, key_->bytes.data(), nonce) != 1) {
    return base::Error("cipher: cannot set up AES-256-GCM");
  }
  if (body_size > 0 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain->data()), &len, body,
                        static_cast<int>(body_size)) != 1) {
    return Unopened();
  }
  int final_len = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain->data()) + len,
                          &final_len) != 1) {
    return Unopened();
  }
  return base::Ok();
}

struct SecretBox::KeyState {
  explicit KeyState(const Key& key) : fixed(std::make_shared<const SecretKey::Held>(key)) {}
  explicit KeyState(std::filesystem::path key_file) : file(std::move(key_file)) {}

  const std::filesystem::path file;  // empty for a box made with its key
  const std::shared_ptr<const SecretKey::Held> fixed;
  // Held while a save decides its key, across the read of the sealed
  // records and the making of a new key; taken after the database's lock.
  base::Mutex deciding;
};

SecretBox::SecretBox(std::shared_ptr<KeyState> state, platform::Env& env)
    : env_(&env), key_state_(std::move(state)), cipher_(std::make_shared<SecretKey::Cipher>()) {}

SecretBox SecretBox::WithKey(const Key& key, platform::Env& env) {
  return SecretBox(std::make_shared<KeyState>(key), env);
}

SecretBox SecretBox::ForConfigDir(const std::filesystem::path& config_dir, platform::Env& env) {
  return SecretBox(std::make_shared<KeyState>(config_dir / kSecretKeyFileName), env);
}

SecretKey SecretBox::Current() const {
  if (key_state_->fixed) return SecretKey(key_state_->fixed, "", "", cipher_, *env_);
  KeyFileRead read = ReadKeyFile(*env_, key_state_->file);
  if (!read.key) return Keyless(std::move(read.problem));
  return Made(*read.key);
}

SecretKey SecretBox::Made(const Key& key) const {
  return SecretKey(std::make_shared<const SecretKey::Held>(key), "", key_state_->file, cipher_, *env_);
}

base::Result<std::string> SecretBox::Decrypt(std::string_view stored) const { return Current().Decrypt(stored); }

base::Status SecretBox::Verify(std::string_view stored) const { return Current().Verify(stored); }

namespace {

struct Decision {
  Verdict verdict = Verdict::kUse;
  std::vector<std::string> names;  // of the records that need the lost key
};

bool Opens(const SecretKey& key, const std::string& sealed) { return !sealed.empty() && key.Verify(sealed).ok(); }

base::Result<Decision> Decide(const SecretKey& key, bool replaceable, const SealedRecords& sealed,
                              const std::optional<SealedRecord>& kept) {
  if (key.has_key() && kept) {
    if (Opens(key, kept->sealed)) return Decision{};
    return Decision{Verdict::kLost, {kept->name}};
  }
  std::vector<std::string> names;
  bool opened = false;
  base::Status visited = sealed([&](const SealedRecord& record) {
    opened = key.has_key() && Opens(key, record.sealed);
    if (!opened) names.push_back(record.name);
    return !opened;
  });
  if (!visited.ok()) return visited.error();
  if (key.has_key() && (opened || names.empty())) return Decision{};
  if (!key.has_key() && replaceable && !kept && names.empty()) return Decision{Verdict::kMake, {}};
  if (kept) names.insert(names.begin(), kept->name);
  return Decision{Verdict::kLost, std::move(names)};
}

}  // namespace

SecretKey SecretBox::Keyless(std::string problem) const {
  return SecretKey(nullptr, std::move(problem), key_state_->file, cipher_, *env_);
}

base::Status SecretBox::CheckKey(const std::vector<SealedRecord>& sealed) const {
  if (key_state_->fixed) return base::Ok();
  KeyFileRead read = ReadKeyFile(*env_, key_state_->file);
  SecretKey key = read.key ? Made(*read.key) : Keyless(read.problem);
  auto each = [&sealed](const SealedVisit& visit) -> base::Status {
    for (const SealedRecord& record : sealed) {
      if (!visit(record)) break;
    }
    return base::Ok();
  };
  auto decision = Decide(key, read.replaceable, each, std::nullopt);
  if (!decision.ok()) return decision.error();
  if (decision->verdict != Verdict::kLost) return base::Ok();
  if (key.has_key()) {
    return NoKey(WayOut(FileText(key_state_->file) + " holds another key", decision->names, "the key it held before"));
  }
  return NoKey(WayOut(key.problem(), decision->names, "its key"));
}

base::Result<SecretKey> SecretBox::KeyForSave(const SealedRecords& sealed, const std::optional<SealedRecord>& kept,
                                              bool seals_text) const {
  if (key_state_->fixed) return Current();
  base::MutexLock lock(key_state_->deciding);
  KeyFileRead read = ReadKeyFile(*env_, key_state_->file);
  // Without a key a save that seals nothing needs no decision.
  if (!read.key && !seals_text) return Keyless(read.problem);
  SecretKey key = read.key ? Made(*read.key) : Keyless(read.problem);
  auto decision = Decide(key, read.replaceable, sealed, kept);
  if (!decision.ok()) return decision.error();
  if (decision->verdict == Verdict::kUse) return key;
  const std::string problem = key.has_key() ? FileText(key_state_->file) + " holds another key" : key.problem();
  if (!seals_text) return Keyless(problem);
  if (decision->verdict == Verdict::kLost) {
    return NoKey(WayOut(problem, decision->names, key.has_key() ? "the key it held before" : "its key"));
  }
  return MakeKey(/*replace=*/!read.free);
}

base::Result<SecretKey> SecretBox::MakeKey(bool replace) const {
  Key fresh;
  if (!env_->FillRandom(fresh.data(), fresh.size())) return base::Error("cannot draw a random connection secret key");
  // A file cut short goes; a name that appeared meanwhile is never replaced.
  base::Status written = WriteKeyFile(*env_, key_state_->file, fresh, replace);
  if (!written.ok() && written.error().kind() == base::ErrorKind::kFailedPrecondition) {
    // Put back meanwhile: that one is the key, and nothing sealed needs another.
    SecretKey back = Current();
    OPENSSL_cleanse(fresh.data(), fresh.size());
    if (back.has_key()) return back;
  }
  if (!written.ok()) {
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return base::Error("cannot create connection secret key file " + key_state_->file.string() + ": " +
                       platform::CauseOf(written.error()));
  }
  SecretKey made = Made(fresh);
  OPENSSL_cleanse(fresh.data(), fresh.size());
  return made;
}

void RemoveLeftoverKeyFiles(platform::Env& env, const std::filesystem::path& config_dir,
                            const logging::Logger& log) {
  const std::string prefix = TempPrefix(config_dir / kSecretKeyFileName);
  auto names = env.ListDirectory(config_dir);
  if (!names.ok()) {
    if (!names.error().Is(base::ErrorKind::kNotFound)) {
      log.Warn("cannot look for temporary key files left by the last run", {logging::Err(names.error())});
    }
    return;
  }
  for (const std::string& name : *names) {
    if (!name.starts_with(prefix) || !base::IsHyphenatedUuid(std::string_view(name).substr(prefix.size()))) continue;
    const std::filesystem::path path = config_dir / name;
    // Only a file of its own: a link or a folder of that name is not ours.
    auto info = env.LinkStat(path);
    if (!info.ok() || info->type != platform::FileType::kRegular) continue;
    if (base::Status removed = env.Remove(path); !removed.ok()) {
      if (!removed.error().Is(base::ErrorKind::kNotFound)) {
        log.Warn("cannot remove a temporary key file left by the last run",
                 {{"path", path.string()}, logging::Err(removed.error())});
      }
      continue;
    }
    log.Info("removed a temporary key file left by the last run", {{"path", path.string()}});
  }
}

bool SecretBox::HoldsText(std::string_view stored) {
  return stored.size() > 2 * (kNonceSize + kTagSize);
}

bool SecretBox::SealsEmpty(std::string_view stored) {
  return stored.size() == 2 * (kNonceSize + kTagSize) &&
         std::all_of(stored.begin(), stored.end(), [](char c) { return HexValue(c) >= 0; });
}

}  // namespace zorv::connection
