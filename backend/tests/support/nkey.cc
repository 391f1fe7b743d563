/*
 * Makes an Ed25519 key pair from 32 random bytes and writes both halves as nkey text. Each half
 * gets its prefix in front; Encode then appends a checksum over prefix and key and turns the whole
 * into base32. A failing OpenSSL call ends in a std::runtime_error.
 */
#include "support/nkey.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zorv::testsupport {
namespace {

// Shifted by 3, the value fills the top five bits of its byte, and those become the first base32
// character: index 18 is S.
constexpr uint8_t kPrefixSeed = 18 << 3;  // 'S'
constexpr uint8_t kPrefixUser = 20 << 3;  // 'U'

// CRC-16/XMODEM, little-endian after the data, as the nkey text form wants.
uint16_t Crc16(const std::vector<uint8_t>& data) {
  uint16_t crc = 0;
  for (uint8_t byte : data) {
    crc ^= static_cast<uint16_t>(byte) << 8;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : crc << 1;
  }
  return crc;
}

std::string Base32NoPadding(const std::vector<uint8_t>& data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t byte : data) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      text.push_back(kAlphabet[(buffer >> (bits - 5)) & 0x1F]);
      bits -= 5;
    }
  }
  // A public key's 35 bytes are 280 bits, exactly 56 characters. A seed's 36 bytes leave 3 bits
  // over, filled with zeros on the right for a 58th character.
  if (bits > 0) text.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1F]);
  return text;
}

std::string Encode(std::vector<uint8_t> data) {
  const uint16_t crc = Crc16(data);
  data.push_back(static_cast<uint8_t>(crc & 0xFF));
  data.push_back(static_cast<uint8_t>(crc >> 8));
  return Base32NoPadding(data);
}

}  // namespace

NKeyPair NewUserNKey() {
  uint8_t raw_seed[32];
  if (RAND_bytes(raw_seed, sizeof raw_seed) != 1) throw std::runtime_error("no random bytes");
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw_seed, sizeof raw_seed);
  if (key == nullptr) throw std::runtime_error("cannot make an ed25519 key");
  uint8_t raw_public[32];
  size_t public_length = sizeof raw_public;
  const int ok = EVP_PKEY_get_raw_public_key(key, raw_public, &public_length);
  EVP_PKEY_free(key);
  if (ok != 1) throw std::runtime_error("cannot read the ed25519 public key");

  std::vector<uint8_t> public_data = {kPrefixUser};
  public_data.insert(public_data.end(), raw_public, raw_public + 32);
  // The user prefix is spread over two bytes so that it lands on the second character: 0x95 and
  // 0x00 start with the bits 10010 10100, which read SU.
  std::vector<uint8_t> seed_data = {static_cast<uint8_t>(kPrefixSeed | (kPrefixUser >> 5)),
                                    static_cast<uint8_t>((kPrefixUser & 31) << 3)};
  seed_data.insert(seed_data.end(), raw_seed, raw_seed + 32);
  return {Encode(public_data), Encode(seed_data)};
}

}  // namespace zorv::testsupport
