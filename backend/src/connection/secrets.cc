#include "connection/secrets.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/env.h"
#include "platform/folders.h"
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

base::Result<SecretBox::Key> ReadKeyFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return base::Error("cannot read connection secret key file " + file.string());
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return base::Error("cannot read connection secret key file " + file.string());
  SecretBox::Key key;
  if (bytes.size() != key.size()) {
    return base::Error("connection secret key file " + file.string() + " does not hold a 32-byte key");
  }
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

struct CreatedKey {
  SecretBox::Key key;
  std::shared_future<base::Status> synced;
};

// Writes a fresh key with mode 0600; never replaces an existing file. The
// sync to disk finishes in the background.
base::Result<CreatedKey> CreateKeyFile(const std::filesystem::path& file) {
  CreatedKey created;
  if (!platform::Env::Default().FillRandom(created.key.data(), created.key.size())) {
    return base::Error("cannot draw a random connection secret key");
  }
  const std::string_view bytes(reinterpret_cast<const char*>(created.key.data()),
                               created.key.size());
  auto synced = platform::CreatePrivateFileSyncedLater(file, bytes);
  if (!synced.ok()) {
    return base::Error::Wrap("cannot create connection secret key file", synced.error());
  }
  created.synced = std::move(synced).value();
  return created;
}

}  // namespace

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
      ctx = EVP_CIPHER_CTX_new();
    });
    return aes != nullptr && ctx != nullptr;
  }

  std::once_flag once;
  EVP_CIPHER* aes = nullptr;
  std::mutex mu;  // guards ctx
  EVP_CIPHER_CTX* ctx = nullptr;
};

SecretBox::SecretBox() : cipher_(std::make_shared<Cipher>()) {}

SecretBox SecretBox::WithKey(const Key& key) {
  SecretBox box;
  box.key_ = key;
  return box;
}

SecretBox SecretBox::LoadOrCreate(const std::filesystem::path& config_dir, bool may_create) {
  SecretBox box;
  const std::filesystem::path file = config_dir / kSecretKeyFileName;
  std::error_code ec;
  const platform::NamePresence presence = platform::LookUpName(file);
  bool exists = presence == platform::NamePresence::kPresent;
  if (presence == platform::NamePresence::kAbsent && may_create) {
    std::filesystem::create_directories(config_dir, ec);
    auto created = CreateKeyFile(file);
    if (created.ok()) {
      box.key_ = created->key;
      box.key_synced_ = std::move(created->synced);
      return box;
    }
    // Another process may have created it meanwhile: read that one.
    if (!std::filesystem::exists(file, ec)) {
      box.key_error_ = created.error().message();
      return box;
    }
    exists = true;
  }
  if (!exists) {
    box.key_error_ = "connection secret key file " + file.string() +
                     " is missing; stored secrets cannot be decrypted";
    return box;
  }
  auto key = ReadKeyFile(file);
  if (key.ok()) {
    box.key_ = *key;
    // A key that others may read is made private again.
    platform::MakeOwnerOnly(file);
  } else {
    box.key_error_ = key.error().message();
  }
  return box;
}

base::Result<std::string> SecretBox::Encrypt(std::string_view plain) const {
  if (!key_) return base::Error(key_error_);
  if (key_synced_.valid()) {
    if (const base::Status& synced = key_synced_.get(); !synced.ok()) {
      return base::Error::Wrap("connection secret key is not safely stored", synced.error());
    }
  }
  std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
  if (!platform::Env::Default().FillRandom(out.data(), kNonceSize)) return base::Error("cannot draw a random nonce");
  if (!cipher_->Ready()) return base::Error("cipher: cannot set up AES-256-GCM");

  std::lock_guard lock(cipher_->mu);
  EVP_CIPHER_CTX* ctx = cipher_->ctx;
  int len = 0;
  if (EVP_EncryptInit_ex(ctx, cipher_->aes, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key_->data(), out.data()) != 1) {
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

bool SecretBox::HoldsText(std::string_view stored) {
  return stored.size() > 2 * (kNonceSize + kTagSize);
}

base::Status SecretBox::Open(std::string_view stored, std::string* plain) const {
  if (!key_) return base::Error(key_error_);
  auto bytes = FromHex(stored);
  if (!bytes.ok()) return bytes.error();
  if (bytes->size() < kNonceSize + kTagSize) return base::Error("cipher: ciphertext too short");
  if (!cipher_->Ready()) return base::Error("cipher: cannot set up AES-256-GCM");

  const unsigned char* nonce = bytes->data();
  const unsigned char* body = nonce + kNonceSize;
  const size_t body_size = bytes->size() - kNonceSize - kTagSize;
  std::vector<unsigned char> tag(body + body_size, body + body_size + kTagSize);
  plain->assign(body_size, '\0');

  std::lock_guard lock(cipher_->mu);
  EVP_CIPHER_CTX* ctx = cipher_->ctx;
  int len = 0;
  if (EVP_DecryptInit_ex(ctx, cipher_->aes, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, key_->data(), nonce) != 1) {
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
