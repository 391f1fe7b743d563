/*
 * Reads, creates and writes NKey seeds, and derives public keys and signatures from them through
 * OpenSSL. A pair holds only the kind's prefix byte and the 32 raw seed bytes; the OpenSSL key is
 * rebuilt for each PublicKey or Sign call. Both text forms are base32 over prefix, key and a
 * checksum, and FromSeed undoes what Seed writes.
 */
#include "natsutil/nkey.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/base32.h"

namespace zorv::natsutil {
namespace {

// Base32 takes five bits per character, so the top five bits, 18, become the first letter.
constexpr uint8_t kPrefixSeed = 18 << 3;  // 'S'

// Bitwise CRC-16 with polynomial 0x1021, highest bit first, starting from zero.
uint16_t Crc16(const uint8_t* data, size_t len) {
  uint16_t crc = 0;
  for (size_t i = 0; i < len; ++i) {
    crc ^= static_cast<uint16_t>(data[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return crc;
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

}  // namespace

std::string ExtractSeed(std::string_view text) {
  // Decorated form: the seed is the line after a "-----BEGIN ... SEED-----"
  // marker; a bare seed is the whole (trimmed) text.
  size_t pos = 0;
  std::string_view bare;
  bool saw_marker = false;
  // The <= gives empty text one pass; after the last line pos is size + 1, which ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Needs "SEED" as well, so the marker of another block in a credentials file, such as the JWT,
    // does not count.
    if (line.find("-----BEGIN") != std::string_view::npos && line.find("SEED") != std::string_view::npos) {
      saw_marker = true;
    } else if (saw_marker && !line.empty()) {
      return std::string(line);
    } else if (!line.empty() && bare.empty()) {
      // Only the first nonblank line is kept, as the answer when no marked seed follows.
      bare = line;
    }
    pos = end + 1;
  }
  return std::string(bare);
}

base::Result<NKeyPair> NKeyPair::FromSeed(std::string_view text) {
  std::string seed_text = ExtractSeed(text);
  const std::optional<std::vector<uint8_t>> decoded =
      base::Base32Decode(seed_text, base::kBase32StdAlphabet);
  // 36 bytes are 2 of prefix, 32 of seed and 2 of checksum.
  if (seed_text.empty() || !decoded || decoded->size() != 36) {
    return base::Error("invalid encoded key");
  }
  const std::vector<uint8_t>& raw = *decoded;
  // The checksum is stored low byte first and covers the 34 bytes before it.
  uint16_t crc = static_cast<uint16_t>(raw[34] | (raw[35] << 8));
  if (Crc16(raw.data(), 34) != crc) return base::Error("invalid checksum");
  if ((raw[0] & 248) != kPrefixSeed) return base::Error("invalid seed");
  NKeyPair pair;
  // The kind's eight bits straddle two bytes, three in the first and five in the second. For a
  // user, 160, the bytes are 149 and 0, and (149 & 7) << 5 gives 160 again. The kind itself is not
  // checked until PublicKey.
  pair.prefix_ = static_cast<uint8_t>(((raw[0] & 7) << 5) | ((raw[1] & 248) >> 3));
  std::copy(raw.begin() + 2, raw.begin() + 34, pair.seed_.begin());
  return pair;
}

base::Result<NKeyPair> NKeyPair::Create(platform::Env& env, uint8_t prefix) {
  NKeyPair pair;
  pair.prefix_ = prefix;
  if (!env.FillRandom(pair.seed_.data(), pair.seed_.size())) {
    return base::Error("cannot create nkey: no random bytes");
  }
  return pair;
}

std::string NKeyPair::Seed() const {
  std::vector<uint8_t> raw;
  // Seed marker in the top five bits, then the prefix's top three; its low five open the next
  // byte, so a user seed starts with "SU".
  raw.push_back(static_cast<uint8_t>(kPrefixSeed | (prefix_ >> 5)));
  raw.push_back(static_cast<uint8_t>((prefix_ & 31) << 3));
  raw.insert(raw.end(), seed_.begin(), seed_.end());
  uint16_t crc = Crc16(raw.data(), raw.size());
  raw.push_back(static_cast<uint8_t>(crc & 0xff));
  raw.push_back(static_cast<uint8_t>(crc >> 8));
  return base::Base32Encode(raw, base::kBase32StdAlphabet);
}

base::Result<std::string> NKeyPair::PublicKey() const {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size()),
              EVP_PKEY_free);
  if (!key) return base::Error("invalid seed");
  std::vector<uint8_t> raw(33);
  size_t len = 32;
  // Written from index 1, leaving byte 0 for the prefix.
  if (EVP_PKEY_get_raw_public_key(key.get(), raw.data() + 1, &len) != 1 || len != 32) {
    return base::Error("cannot derive public key");
  }
  // Only prefixes of public key kinds are valid here.
  switch (prefix_) {
    // As base32 these give the first letters U, O, A, N, C, V and X.
    case 20 << 3:
    case 14 << 3:
    case 0:
    case 13 << 3:
    case 2 << 3:
    case 21 << 3:
    case 23 << 3:
      break;
    default:
      return base::Error("invalid public key prefix");
  }
  raw[0] = prefix_;
  // The checksum covers the prefix too, so it is taken after raw[0] is set.
  uint16_t crc = Crc16(raw.data(), raw.size());
  raw.push_back(static_cast<uint8_t>(crc & 0xff));
  raw.push_back(static_cast<uint8_t>(crc >> 8));
  return base::Base32Encode(raw, base::kBase32StdAlphabet);
}

base::Result<std::string> NKeyPair::Sign(std::string_view data) const {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size()),
              EVP_PKEY_free);
  if (!key) return base::Error("invalid seed");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(64, '\0');
  size_t len = signature.size();
  // Ed25519 hashes internally: no digest is named, and the data must be signed in one call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &len,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return base::Error("cannot sign nonce");
  }
  signature.resize(len);
  return signature;
}

}  // namespace zorv::natsutil
